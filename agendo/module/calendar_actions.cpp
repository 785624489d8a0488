// The calendar of the phone: the personal feed that a calendar app subscribes to, one
// appointment's entry from the plan, and the feed's block on the page "Kalender abonnieren".
#include <algorithm>
#include <cstdio>
#include <vector>
#include <iostream>

#include "agendo/appointments/calendar_events.h"
#include "agendo/module/customer_info_module.h"
#include "agendo/module/login_guard.h"
#include "agendo/web/form_decoder.h"
#include "common/german_format.h"

namespace tessaro::agendo {

namespace {

// The feed reaches from 30 days back to a year ahead.
constexpr int kFeedDaysBack = 30;
// Both limits count whole days from today(): if today is day 1000, the feed is asked for from day
// 970 to day 1365.
constexpr int kFeedDaysAhead = 365;

// Keeps browsers and proxies from storing the answers, which hold personal appointments.
constexpr const char* kNoStore = "private, no-store";

// A minus sign already fails in whole_number, so the comparison is there for "0" and "000".
std::optional<std::int64_t> positive_number(std::string_view text) {
  const std::optional<std::int64_t> value = whole_number(text);
  return value && *value > 0 ? value : std::nullopt;
}

// Several blanks in a row count as one separator, and blanks at either end give no word: " a  b "
// gives "a" and "b". A tab is no separator and stays in its word.
std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = text.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    // After the last word find gives npos; the minimum turns that into the text's size, which also
    // ends the loop.
    const std::size_t end = std::min(text.find(' ', start), text.size());
    words.emplace_back(text.substr(start, end - start));
    at = end;
  }
  return words;
}

void answer_text(web::Response& response, int status, std::string reason, std::string text) {
  response.set_status(status, std::move(reason));
  response.set_content_type("text/plain; charset=utf-8");
  response.set_content(std::move(text) + "\n");
}

void answer_calendar(web::Response& response, std::string text) {
  response.set_content_type(std::string(appointments::kCalendarContentType));
  response.set_content(std::move(text));
}

}  // namespace

// The checks run in a fixed order: method, guard, secret. The guard admits the attempt before the
// secret is looked at, so each later way out has to settle it: succeeded for a right secret,
// withdraw when the check itself broke down, neither for a wrong secret.
void TCustomerInfoModule::CalendarFeedAction(const web::Request& request, web::Response& response) {
  // Set before the first return, so that the refusals carry it too.
  response.add_header("Cache-Control", kNoStore);
  if (request.method != "GET" && request.method != "HEAD") {
    response.add_header("Allow", "GET, HEAD");
    answer_text(response, 405, "Method Not Allowed", "Der Kalender wird nur gelesen.");
    return;
  }
  web::FormFields query;
  try {
    query = web::decode_form(request.query);
  } catch (const std::exception&) {
    // A broken query names no feed: the secret is wrong.
  }
  // Still unchecked text: it is parsed in feed_employee, after the guard has admitted the attempt.
  const std::string number = query.value("n");

  // A guessed secret is a failed login of the feed's own name ("Kalender" and the number), from
  // the client's address; the address's count is the one the logins share.
  const std::int64_t now = options_.unix_time;
  LoginGuard guard(state_path("Tessaro.guard"));
  // Cut to 20 characters so that a long query value cannot make a long name; the largest int64_t
  // has 19 digits.
  const LoginGuard::Admission admission = guard.admit("Kalender " + number.substr(0, 20), request.remote_addr, now);
  if (admission.verdict == LoginGuard::Verdict::Refused) {
    // At least one second: with until equal to now the difference would be 0, while 60 seconds
    // ahead gives "60".
    response.add_header("Retry-After", std::to_string(std::max<std::int64_t>(admission.until - now, 1)));
    answer_text(response, 429, "Too Many Requests", "Zu viele falsche Versuche; bitte später wieder.");
    return;
  }
  if (admission.verdict == LoginGuard::Verdict::Unrecorded) {
    answer_text(response, 503, "Service Unavailable", "Der Kalender ist zurzeit nicht erreichbar.");
    return;
  }

  std::optional<std::int64_t> employee;
  // An exception here comes from reading the table, the key or the generations and says nothing
  // about the secret, so it must not count against the caller.
  try {
    employee = feed_employee(number, query.value("k"));
  } catch (const std::exception& error) {
    guard.withdraw(now);  // no wrong secret
    fail_employee_check(error);
  }
  // An unknown number, an empty secret and an ended secret get the same answer, so the text does
  // not tell which numbers exist.
  if (!employee) {
    answer_text(response, 403, "Forbidden", "Diese Kalenderadresse gilt nicht (mehr).");
    return;
  }
  guard.succeeded(now);
  const DateTime from{today().days - kFeedDaysBack};
  const DateTime to{today().days + kFeedDaysAhead};
  answer_calendar(response, appointments::calendar_text(appointments::employee_events(ctx_, *employee, from, to), now,
                                                        "Tessaro-Termine"));
}

// Gives the number back only if it is positive, stands in the employee table and comes with the
// secret of the current generation. The key and the generations are read only for a known
// employee.
std::optional<std::int64_t> TCustomerInfoModule::feed_employee(std::string_view number, std::string_view secret) {
  const std::optional<std::int64_t> employee = positive_number(number);
  if (!employee || secret.empty()) return std::nullopt;
  table::Table& employees = tables_.Table1;
  employees.open();
  bool known = false;
  // next() still runs once after the match, before the condition ends the loop, so the table no
  // longer stands on the row found; only the flag may be used afterwards.
  for (employees.first(); !employees.eof() && !known; employees.next())
    known = employees.field_by_name("Nummer").as_integer() == *employee;
  if (!known) return std::nullopt;
  const SessionKey key = load_session_key(state_path(kSessionKeyFile));
  // Read anew for each request, so a renewal ends the old address at the app's next fetch.
  const std::int64_t generation = FeedGenerations(state_path(kFeedGenerationsFile)).of(*employee);
  if (!feed_secret_matches(key, *employee, generation, secret)) return std::nullopt;
  return employee;
}

void TCustomerInfoModule::CalendarEntryAction(const web::Request& request, web::Response& response) {
  const web::FormFields& form = request.fields;
  // A field that was not posted leaves the value in state_ as it was.
  state_.LoggedIn = false;
  if (auto password = form.present("Password")) state_.UserPassword = *password;
  if (auto user = form.present("Benutzer")) state_.UserName = *user;
  const Login login = check_login(request);
  if (login != Login::Correct) {
    answer_login_page(login, response);
    return;
  }
  response.add_header("Cache-Control", kNoStore);
  // "16.12.2026 09:30 42": the day, the start time and the address number of the plan's row.
  const std::vector<std::string> parts = split_words(form.value("Eintrag"));
  // Exactly three words are needed; "16.12.2026 09:30" has two, gives no day and ends in the 404
  // below.
  const std::optional<DateTime> day = parts.size() == 3 ? parse_short_date(parts[0], civil_date(today()).year)
                                                        : std::nullopt;
  const std::optional<std::int64_t> address = parts.size() == 3 ? positive_number(parts[2]) : std::nullopt;
  std::optional<appointments::CalendarEvent> event;
  // A day is set only when there are three words, so parts[1] exists here. The employee number is
  // the one in state_, not one taken from the posted entry.
  if (day && address) event = appointments::employee_event(ctx_, state_.EmployeeNumber, *day, parts[1], *address);
  if (!event) {
    answer_text(response, 404, "Not Found", "Diesen Termin gibt es nicht (mehr).");
    return;
  }
  const CivilDate date = civil_date(event->day);
  const ClockTime clock = clock_time(event->start);
  char name[64];
  // The name is made from the event's own day and start, not from posted text: 16.12.2026 09:30
  // gives termin-20261216-0930.ics.
  std::snprintf(name, sizeof name, "termin-%04d%02d%02d-%02d%02d.ics", date.year, date.month, date.day, clock.hour,
                clock.minute);
  response.add_header("Content-Disposition", std::string("attachment; filename=\"") + name + "\"");
  answer_calendar(response, appointments::calendar_text({*event}, options_.unix_time, ""));
}

// Needs state_.EmployeeNumber to be set by the login. The secret is computed from the current
// generation, so the address shown is one that feed_employee accepts until the next renewal.
std::string TCustomerInfoModule::subscription_block() {
  const SessionKey key = load_session_key(state_path(kSessionKeyFile));
  const std::int64_t generation = FeedGenerations(state_path(kFeedGenerationsFile)).of(state_.EmployeeNumber);
  return subscription_html(feed_address(feed_server_, options_.settings.HttpsPort, state_.EmployeeNumber,
                                        feed_secret(key, state_.EmployeeNumber, generation)));
}

}  // namespace tessaro::agendo
