#pragma once
// The web module: one instance serves one request. It owns the request state, the six page
// producers, the database session with the seven tables and the action table; its handlers read
// the request, check the login and hand the pages' work to the subsystems.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"
#include "common/settings_file.h"
#include "agendo/core/folders.h"
#include "agendo/core/module_context.h"
#include "agendo/core/request_state.h"
#include "agendo/module/calendar_feed.h"
#include "agendo/module/session_token.h"
#include "agendo/table/storage.h"
#include "agendo/table/table.h"
#include "agendo/web/actions.h"
#include "agendo/web/page_producer.h"
#include "agendo/web/request.h"
#include "agendo/web/response.h"

namespace tessaro::agendo {

struct ModuleOptions {
  Settings settings;
  // The running program's folder with its trailing separator; the default data folder is this
  // folder followed by "daten".
  std::string program_folder;
  // Where the relative paths of the module resolve (templates under "formulare", "termin.htm",
  // the access log "Tessaro.log", the year folders when the table folder is empty). Empty: the
  // process's current folder, which the web server sets to the program's folder.
  std::string work_folder;
  // The folders of the program's own state (the login guard, the key that signs sessions) and of
  // the access log, from TESSARO_STATE and TESSARO_LOGS. Empty: the work folder.
  std::string state_folder;
  std::string logs_folder;
  // The request's moment; "today" is its date part.
  DateTime now;
  // The same moment in seconds since 1970 (UTC), which the login guard counts in.
  std::int64_t unix_time = 0;
};

class TCustomerInfoModule {
 public:
  // Runs the set-up (WebModuleCreate). Set-up errors are not caught.
  TCustomerInfoModule(table::Storage& storage, ModuleOptions options);
  TCustomerInfoModule(const TCustomerInfoModule&) = delete;
  TCustomerInfoModule& operator=(const TCustomerInfoModule&) = delete;

  // Hands the request to the action its path selects. Errors are not caught.
  void handle(const web::Request& request, web::Response& response);

  const Folders& folders() const { return folders_; }
  const RequestState& state() const { return state_; }
  ModuleTables& tables() { return tables_; }
  const table::Session& session() const { return session_; }
  const std::vector<web::ActionItem>& actions() const { return actions_; }

  // Set-up.
  void WebModuleCreate();

  // Action handlers.
  void CustomerInfoModuleRedirectAction(const web::Request& request, web::Response& response);
  void CustomerInfoModuleTerminAction(const web::Request& request, web::Response& response);
  void CustomerInfoModulerootAction(const web::Request& request, web::Response& response);
  void CustomerInfoModuleAendernAction(const web::Request& request, web::Response& response);
  void CustomerInfoModuleNeuerterminAction(const web::Request& request, web::Response& response);
  // The calendar: the personal feed (GET "/kalender", by its secret, guarded like the login) and
  // one appointment's entry (POST "/kalendereintrag", logged in).
  void CalendarFeedAction(const web::Request& request, web::Response& response);
  void CalendarEntryAction(const web::Request& request, web::Response& response);

  // Tag handlers of the producers: the replacement of one tag (empty: the tag disappears).
  std::string RootHTMLTag(std::string_view tag, std::string_view params);
  std::string TerminHTMLTag(std::string_view tag, std::string_view params);
  std::string KundeHTMLTag(std::string_view tag, std::string_view params);
  std::string AendernHTMLTag(std::string_view tag, std::string_view params);
  std::string NterminHTMLTag(std::string_view tag, std::string_view params);

 private:
  // Paths relative to the work folder; existence tested without regard to case.
  std::string local_path(std::string_view name) const;
  // Files of the state folder and of the log folder (the work folder when not set).
  std::string state_path(std::string_view name) const;
  std::string logs_path(std::string_view name) const;
  bool local_file_exists(std::string_view name) const;
  // "Tested" template: set only when the file exists. Untested: set without looking.
  void use_template_if_present(web::PageProducer& producer, std::string_view name);
  void use_template(web::PageProducer& producer, std::string_view name);

  DateTime today() const { return date_part(options_.now); }
  int year_of_contracts() const;

  // The login check of every action that needs one (main, address and new-appointment
  // actions): both fields sent, the attempt admitted by the login guard, and a record of
  // Mitarb.db that matches the password or the session token. Correct: LoggedIn, EmployeeNumber
  // and EmployeePrio are set, Table1 stays on the employee and UserPassword holds the session
  // token the pages carry. A refusal of the guard is written to the access log here;
  // Unavailable: the guard cannot count the attempt, which is refused. An error while the
  // employees are read is no wrong password: it ends the request with the error answer (whose
  // message names no path of the server) and does not count for the guard.
  enum class Login { Missing, Wrong, Refused, Unavailable, Correct };
  Login check_login(const web::Request& request);
  // Walks Mitarb.db for UserName with UserPassword as password or a session token of `session`;
  // the employee's stored password on a match, with Table1 left on it.
  std::optional<std::string> find_employee(const SessionKey& key, const std::optional<PasswordTag>& session);
  // The login page after a failed check (status 503 when the guard could not count it).
  void answer_login_page(Login login, web::Response& response);
  // The access log line of the main action.
  void log_access(bool logged_in, const web::Request& request);
  void log_line(std::string_view line);
  // An error while the employees are read: the error answer, whose message names no path.
  [[noreturn]] static void fail_employee_check(const std::exception& error);
  // The feed's employee when `number` names one of Mitarb.db and `secret` is its feed's secret.
  std::optional<std::int64_t> feed_employee(std::string_view number, std::string_view secret);
  // The block of the page "Kalender abonnieren": the feed's address with its current secret.
  std::string subscription_block();

  // A save refused as a whole (state_.Refused set): status 422 and its form shown again.
  void answer_refused(web::Response& response, web::PageProducer& form);

  // The main action after a successful login.
  void run_commands(const web::FormFields& form, web::Response& response);
  void delete_appointment(DateTime day, DateTime time);
  void send_download(const web::FormFields& form, web::Response& response);

  // Tags every handler answers alike; the value already escaped for the page.
  std::string banner() const;
  std::string login_message() const;
  // The field "Password" of a page after the login: the session token (empty when nobody is
  // logged in; a password never stands in a page).
  std::string session_field() const;
  std::string range_tag(std::string_view tag) const;  // "TerminBeginn" / "Beginn" / "Ende"

  ModuleOptions options_;
  table::Session session_;
  Folders folders_;
  RequestState state_;
  ModuleTables tables_;
  ModuleContext ctx_;
  bool guard_unavailable_ = false;  // the login guard could not count this request's attempt
  FeedServer feed_server_;          // where this request reached the server (the feed's address)

 public:
  web::PageProducer Root;
  web::PageProducer Termin;
  web::PageProducer Kunde;
  web::PageProducer Adressen;
  web::PageProducer Aendern;
  web::PageProducer Ntermin;

 private:
  std::vector<web::ActionItem> actions_;
};

// One request from start to end: the module's set-up and the action, in one pass. Any error
// becomes the error answer.
web::Response serve_request(table::Storage& storage, const ModuleOptions& options, const web::Request& request);

}  // namespace tessaro::agendo
