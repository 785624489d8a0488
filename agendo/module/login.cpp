// The login: the root action with its login page, the one login check of the actions (the
// guard against password guessing, then the employee check against Mitarb.db by password or
// session token), and the access log lines.
#include <iostream>

#include "agendo/web/html.h"
#include "common/errors.h"
#include "common/files.h"
#include "agendo/module/access_log.h"
#include "agendo/module/customer_info_module.h"
#include "agendo/module/login_guard.h"
#include "agendo/module/session_token.h"

namespace tessaro::agendo {

// An error while the employees are checked: the details (paths of the server among them) go to
// the web server's error log; the visitor learns what failed, not where.
void TCustomerInfoModule::fail_employee_check(const std::exception& error) {
  std::cerr << "agendo: the employee table Mitarb.db could not be checked: " << error.what() << '\n';
  if (dynamic_cast<const OutOfResources*>(&error)) throw OutOfResources(error.what());
  if (dynamic_cast<const TableLocked*>(&error))
    throw TableLocked("The employee table Mitarb.db is locked by another program; please try again in a moment.");
  constexpr const char* kMessage = "The employee table Mitarb.db cannot be read (the server's error log says why).";
  if (dynamic_cast<const DatabaseError*>(&error)) throw DatabaseError(kMessage);
  if (dynamic_cast<const FileError*>(&error)) throw FileError(kMessage);
  throw Error(kMessage);
}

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
  const SessionKey key = load_session_key(state_path(kSessionKeyFile));
  const std::int64_t now = options_.unix_time;
  const std::optional<PasswordTag> session = signed_session(key, state_.UserName, state_.UserPassword, now);

  // Beside the signing key; known and unknown user names are counted alike.
  LoginGuard guard(state_path("Tessaro.guard"));
  const LoginGuard::Admission admission = guard.admit(state_.UserName, request.remote_addr, now, session.has_value());
  if (admission.verdict == LoginGuard::Verdict::Refused) {
    const DateTime end{options_.now.days + static_cast<double>(admission.until - now) / 86400.0};
    log_line(refusal_log_line({options_.now, state_.UserName, request.fields.value("Anfrage"), request.from,
                               request.remote_addr, request.remote_host},
                              end));
    return Login::Refused;
  }
  if (admission.verdict == LoginGuard::Verdict::Unrecorded) {
    guard_unavailable_ = true;
    return Login::Unavailable;
  }

  std::optional<std::string> stored_password;
  try {
    stored_password = find_employee(key, session);
  } catch (const std::exception& error) {
    // No wrong password: the attempt does not count.
    guard.withdraw(now);
    fail_employee_check(error);
  }
  if (!stored_password) return Login::Wrong;
  guard.succeeded(now);
  table::Table& employee = tables_.Table1;
  state_.LoggedIn = true;
  state_.EmployeePrio = employee.field_by_name("Prio").as_integer();
  state_.EmployeeNumber = employee.field_by_name("Nummer").as_integer();
  // From here on the pages carry the session, never the password.
  if (!session) state_.UserPassword = make_session_token(key, state_.UserName, *stored_password, now);
  return Login::Correct;
}

std::optional<std::string> TCustomerInfoModule::find_employee(const SessionKey& key,
                                                              const std::optional<PasswordTag>& session) {
  table::Table& employees = tables_.Table1;
  employees.open();
  // Names and passwords compare exactly; a right name with a wrong password does not stop the
  // search. A session token matches the employee whose stored password it was made for.
  for (employees.first(); !employees.eof(); employees.next()) {
    if (employees.field_by_name("Name").as_string() != state_.UserName) continue;
    std::string stored = employees.field_by_name("Pass").as_string();
    if (stored == state_.UserPassword) return stored;
    if (session && password_tag(key, state_.UserName, stored) == *session) return stored;
  }
  return std::nullopt;
}

void TCustomerInfoModule::answer_login_page(Login login, web::Response& response) {
  if (login == Login::Unavailable) response.set_status(503, "Service Unavailable");
  response.set_content(Root.content());
}

void TCustomerInfoModule::log_access(bool logged_in, const web::Request& request) {
  const std::string command = request.fields.value("Anfrage");
  const AccessLogValues values{options_.now, state_.UserName,     command,
                               request.from, request.remote_addr, request.remote_host};
  log_line(logged_in ? success_log_line(values) : failure_log_line(values));
}

void TCustomerInfoModule::log_line(std::string_view line) {
  try {
    append_log_line(logs_path("Tessaro.log"), line);
  } catch (const std::exception& error) {
    // A line that cannot be written is lost; the request goes on.
    std::cerr << "agendo: a line of the access log is lost: " << error.what() << '\n';
  }
}

std::string TCustomerInfoModule::login_message() const {
  if (guard_unavailable_)
    return "Die Anmeldung ist zurzeit nicht möglich, weil der Schutz gegen das Erraten von Passwörtern nicht "
           "arbeiten kann. Bitte benachrichtigen Sie den Administrator.<BR>";
  if (state_.UserName.empty() && state_.UserPassword.empty())
    return "Sie müssen einen Benutzernamen und ein Paßwort eingeben!!!<br>";
  if (!state_.LoggedIn)
    return "Benutzername oder Paßwort nicht korrekt. Verwenden Sie zu Testzwecken " +
           escape_html(options_.settings.DemoUser) + " / " + escape_html(options_.settings.DemoPassword) + ".<BR>";
  return {};
}

}  // namespace tessaro::agendo
