// The login: the root action with its login page, the one login check of the actions (the
// guard against password guessing, then the employee check against Mitarb.db), and the access
// log lines.
#include "agendo/web/html.h"
#include "common/files.h"
#include "agendo/module/access_log.h"
#include "agendo/module/customer_info_module.h"
#include "agendo/module/login_guard.h"

namespace tessaro::agendo {

void TCustomerInfoModule::CustomerInfoModulerootAction(const web::Request& request, web::Response& response) {
  if (auto password = request.fields.present("Password")) state_.UserPassword = *password;
  if (auto user = request.fields.present("Benutzer")) state_.UserName = *user;
  if (!request.script_name.empty()) state_.ScriptPath = request.script_name;
  use_template_if_present(Root, "termin.htm");
  // No login check here: LoggedIn stays false.
  response.set_content(Root.content());
}

TCustomerInfoModule::Login TCustomerInfoModule::check_login(const web::Request& request) {
  if (state_.UserName.empty() || state_.UserPassword.empty()) return Login::Missing;
  // Beside the access log; known and unknown user names are counted alike.
  LoginGuard guard(local_path("Tessaro.guard"));
  if (const auto until = guard.admit(state_.UserName, request.remote_addr, options_.unix_time)) {
    const DateTime end{options_.now.days + static_cast<double>(*until - options_.unix_time) / 86400.0};
    log_line(refusal_log_line({options_.now, state_.UserName, request.fields.value("Anfrage"), request.from,
                               request.remote_addr, request.remote_host},
                              end));
    return Login::Refused;
  }
  if (!find_employee()) return Login::Wrong;
  guard.succeeded(state_.UserName, request.remote_addr, options_.unix_time);
  table::Table& employee = tables_.Table1;
  state_.LoggedIn = true;
  state_.EmployeePrio = employee.field_by_name("Prio").as_integer();
  state_.EmployeeNumber = employee.field_by_name("Nummer").as_integer();
  return Login::Correct;
}

bool TCustomerInfoModule::find_employee() {
  table::Table& employees = tables_.Table1;
  employees.open();
  // Names and passwords compare exactly; a right name with a wrong password does not stop the
  // search.
  for (employees.first(); !employees.eof(); employees.next()) {
    if (employees.field_by_name("Name").as_string() == state_.UserName &&
        employees.field_by_name("Pass").as_string() == state_.UserPassword)
      return true;
  }
  return false;
}

void TCustomerInfoModule::log_access(bool logged_in, const web::Request& request) {
  const std::string command = request.fields.value("Anfrage");
  const AccessLogValues values{options_.now, state_.UserName,     command,
                               request.from, request.remote_addr, request.remote_host};
  log_line(logged_in ? success_log_line(values) : failure_log_line(values));
}

void TCustomerInfoModule::log_line(std::string_view line) {
  try {
    append_log_line(resolve_for_create(local_path("Tessaro.log")), line);
  } catch (const std::exception&) {
    // A line that cannot be written is lost; the request goes on.
  }
}

std::string TCustomerInfoModule::login_message() const {
  if (state_.UserName.empty() && state_.UserPassword.empty())
    return "Sie müssen einen Benutzernamen und ein Paßwort eingeben!!!<br>";
  if (!state_.LoggedIn)
    return "Benutzername oder Paßwort nicht korrekt. Verwenden Sie zu Testzwecken " +
           escape_html(options_.settings.DemoUser) + " / " + escape_html(options_.settings.DemoPassword) + ".<BR>";
  return {};
}

}  // namespace tessaro::agendo
