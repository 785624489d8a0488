// The login: the root action with its login page, the employee check against Mitarb.db, and the
// access log line of the main action.
#include "agendo/web/html.h"
#include "common/files.h"
#include "agendo/module/access_log.h"
#include "agendo/module/customer_info_module.h"

namespace tessaro::agendo {

void TCustomerInfoModule::CustomerInfoModulerootAction(const web::Request& request,
                                                       web::Response& response) {
  if (auto password = request.fields.present("Password")) state_.UserPassword = *password;
  if (auto user = request.fields.present("Benutzer")) state_.UserName = *user;
  if (!request.script_name.empty()) state_.ScriptPath = request.script_name;
  use_template_if_present(Root, "termin.htm");
  // No login check here: LoggedIn stays false.
  response.set_content(Root.content());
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
  const AccessLogValues values{options_.now,
                               state_.UserName,
                               command,
                               request.from,
                               request.remote_addr,
                               request.remote_host};
  const std::string line = logged_in ? success_log_line(values) : failure_log_line(values);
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
           escape_html(options_.settings.DemoUser) + " / " + escape_html(options_.settings.DemoPassword) +
           ".<BR>";
  return {};
}

}  // namespace tessaro::agendo
