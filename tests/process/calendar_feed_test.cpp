// The phone's calendar through the real agendo over a copy of the demo office: the personal feed
// and one appointment's entry, read by a real iCalendar parser (Debian's python3-icalendar,
// tests/process/read_ics.py) and compared with `pdxtool dump` of Termin.db; the feed's secret,
// its renewal and the guard against guessing it.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/datetime.h"
#include "tests/support/cgi_run.h"
#include "tests/support/office.h"
#include "tests/support/table_dump.h"

namespace tessaro_test {
namespace {

constexpr std::string_view kLogin = "Benutzer=DEMO&Password=GAST";
constexpr const char* kDemoEmployee = "1";

// Today as the office's date (the demo office's appointments lie around it) and as "yyyy-mm-dd".
tessaro::DateTime today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return *tessaro::make_date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}
std::string iso_date(tessaro::DateTime day) {
  const tessaro::CivilDate date = tessaro::civil_date(day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}

struct ParsedCalendar {
  bool parsed = false;
  std::vector<std::vector<std::string>> zones, events;
  std::string errors;
};

// The calendar as python3-icalendar reads it.
ParsedCalendar parse_ics(const std::string& text) {
  const ProgramRun run =
      run_program({"/usr/bin/python3", std::string(TESSARO_SOURCE_DIR) + "/tests/process/read_ics.py"}, ".",
                  {{"PATH", "/usr/bin:/bin"}}, text);
  ParsedCalendar parsed;
  parsed.parsed = run.exit_code == 0;
  parsed.errors = run.errors;
  std::istringstream lines(run.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> cells;
    std::size_t from = 0;
    for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
      cells.push_back(line.substr(from, tab - from));
    cells.push_back(line.substr(from));
    (cells[0] == "ZONE" ? parsed.zones : parsed.events).push_back(cells);
  }
  return parsed;
}

// Every line of an iCalendar text ends with CR LF and holds at most 75 octets.
void expect_rfc5545_lines(const std::string& text) {
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t end = text.find("\r\n", from);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - from, 75u) << text.substr(from, end - from);
    EXPECT_EQ(text.substr(from, end - from).find('\n'), std::string::npos);
    from = end + 2;
  }
}

std::string unescaped(std::string text) {
  for (std::size_t at; (at = text.find("&amp;")) != std::string::npos;) text.replace(at, 5, "&");
  return text;
}

class CalendarFeedTest : public ::testing::Test {
 protected:
  void SetUp() override { office_.set_data_folder(office_.data().string() + "/", "HttpsPort=8443\n"); }

  std::map<std::string, std::string> with_clock(std::map<std::string, std::string> variables) const {
    variables.insert({{"TESSARO_TEST_CLOCK", "1"},
                      {"TESSARO_NOW", iso_date(today()) + " 12:00:00"},
                      {"TESSARO_STATE", office_.root().string()},
                      {"SERVER_NAME", "tessaro.example"},
                      {"SERVER_PORT", "8080"}});
    return variables;
  }
  CgiAnswer post(std::string_view path, std::string_view body) {
    const ProgramRun run = office_.run(with_clock(office_.environment(path, body)), body);
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    return parse_cgi_answer(run.output);
  }
  // GET of the feed address `url` (its path and query), from `address`.
  CgiAnswer get(const std::string& url, const std::string& address = "127.0.0.1") {
    const std::size_t path = url.find("/scripts/agendo.exe");
    const std::size_t query = url.find('?');
    auto variables = with_clock(office_.environment(url.substr(path + 19, query - path - 19), ""));
    variables["REQUEST_METHOD"] = "GET";
    variables.erase("CONTENT_LENGTH");
    variables.erase("CONTENT_TYPE");
    variables["QUERY_STRING"] = query == std::string::npos ? "" : url.substr(query + 1);
    variables["REMOTE_ADDR"] = address;
    const ProgramRun run = office_.run(variables, "");
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    errors_ += run.errors;
    return parse_cgi_answer(run.output);
  }
  // The feed page ("Kalender abonnieren", or "Neuer Kalenderschlüssel") and the address it shows.
  std::string feed_address(std::string_view command = "Kalender+abonnieren") {
    const CgiAnswer page = post("/tessaro", std::string(kLogin) + "&Anfrage=" + std::string(command));
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.header("Cache-Control"), "private, no-store");
    static const std::regex shown(R"re(id="Kalenderadresse"[^>]*value="([^"]*)")re");
    std::smatch found;
    if (!std::regex_search(page.content, found, shown)) {
      ADD_FAILURE() << page.content;
      return {};
    }
    const std::string url = unescaped(found[1].str());
    EXPECT_NE(page.content.find("href=\"webcal://tessaro.example:8443/scripts/agendo.exe/kalender?n=1&amp;k="),
              std::string::npos);
    return url;
  }
  static std::string with_other_secret(std::string url) {
    char& last = url.back();
    last = last == 'A' ? 'B' : 'A';
    return url;
  }
  // The demo employee's appointments of Termin.db from 30 days back to a year ahead.
  std::vector<DumpRow> expected_appointments() const {
    const ProgramRun dump = dump_table(office_.data() / "Termin.db");
    EXPECT_EQ(dump.exit_code, 0) << dump.errors;
    const std::string from = iso_date(tessaro::DateTime{today().days - 30});
    const std::string to = iso_date(tessaro::DateTime{today().days + 365});
    std::vector<DumpRow> rows;
    for (const DumpRow& row : rows_of_dump(dump.output))
      if (row.at("Mitarbeiter") == kDemoEmployee && row.at("Datum") >= from && row.at("Datum") <= to)
        rows.push_back(row);
    return rows;
  }

  Office office_{"calendar_feed"};
  std::string errors_;
};

TEST_F(CalendarFeedTest, TheFeedHoldsTheEmployeesAppointmentsOfTheWindow) {
  const std::string url = feed_address();
  ASSERT_EQ(url.rfind("https://tessaro.example:8443/scripts/agendo.exe/kalender?n=1&k=", 0), 0u) << url;

  const CgiAnswer feed = get(url);
  ASSERT_EQ(feed.status, 200) << feed.content;
  EXPECT_EQ(feed.header("Content-Type"), "text/calendar; charset=utf-8");
  EXPECT_EQ(feed.header("Cache-Control"), "private, no-store");
  EXPECT_EQ(feed.header("X-Content-Type-Options"), "nosniff");
  EXPECT_NE(feed.header("Content-Security-Policy"), "");
  expect_rfc5545_lines(feed.content);

  const ParsedCalendar parsed = parse_ics(feed.content);
  ASSERT_TRUE(parsed.parsed) << parsed.errors;
  ASSERT_EQ(parsed.zones.size(), 1u);
  EXPECT_EQ(parsed.zones[0], (std::vector<std::string>{"ZONE", "Europe/Berlin", "1:00:00", "2:00:00"}));

  const std::vector<DumpRow> expected = expected_appointments();
  ASSERT_GT(expected.size(), 10u);  // the demo office has plenty in the window
  ASSERT_EQ(parsed.events.size(), expected.size());
  std::set<std::string> uids;
  bool open_end_seen = false;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const DumpRow& row = expected[i];
    const std::vector<std::string>& event = parsed.events[i];
    ASSERT_EQ(event.size(), 7u);
    uids.insert(event[1]);
    EXPECT_EQ(event[2], "Europe/Berlin");
    EXPECT_EQ(event[3], row.at("Datum") + " " + row.at("Zeit").substr(0, 5));
    if (row.at("Zeitbis").empty()) {
      open_end_seen = true;
      // No end: an hour.
      const int hour = std::stoi(row.at("Zeit").substr(0, 2)) + 1;
      EXPECT_EQ(event[4].substr(11, 2), (hour < 10 ? "0" : "") + std::to_string(hour)) << event[4];
    } else {
      EXPECT_EQ(event[4], row.at("Datum") + " " + row.at("Zeitbis").substr(0, 5));
    }
    EXPECT_NE(event[5].find(row.at("Termin")), std::string::npos) << event[5];
    EXPECT_NE(event[5].find(':'), std::string::npos) << "who: " << event[5];
  }
  EXPECT_TRUE(open_end_seen);
  EXPECT_EQ(uids.size(), expected.size());  // one UID per appointment
  // The same feed again: the same UIDs (a calendar knows its entries again).
  EXPECT_EQ(parse_ics(get(url).content).events, parsed.events);
}

TEST_F(CalendarFeedTest, WrongAndRenewedSecretsAreRefused) {
  const std::string old_url = feed_address();
  const CgiAnswer wrong = get(with_other_secret(old_url));
  EXPECT_EQ(wrong.status, 403);
  EXPECT_EQ(wrong.content.find("BEGIN:VCALENDAR"), std::string::npos);
  // Another employee's number with this secret: refused too.
  std::string other = old_url;
  other.replace(other.find("n=1&"), 4, "n=2&");
  EXPECT_EQ(get(other).status, 403);
  EXPECT_EQ(get(old_url).status, 200);

  const std::string new_url = feed_address("Neuer+Kalenderschl%C3%BCssel");
  EXPECT_NE(new_url, old_url);
  EXPECT_EQ(get(old_url).status, 403);
  EXPECT_EQ(get(new_url).status, 200);
  EXPECT_EQ(feed_address(), new_url);  // the page shows the new one from now on

  // No log holds a secret.
  for (const std::string& url : {old_url, new_url}) {
    const std::string secret = url.substr(url.find("k=") + 2);
    EXPECT_EQ(read_file(office_.scripts() / "Tessaro.log").find(secret), std::string::npos);
    EXPECT_EQ(errors_.find(secret), std::string::npos);
  }
}

TEST_F(CalendarFeedTest, GuessingTheSecretIsRefusedForAWhile) {
  const std::string url = feed_address();
  for (int attempt = 0; attempt < 5; ++attempt) EXPECT_EQ(get(with_other_secret(url), "10.0.0.9").status, 403);
  // The guard counted them: from that address even the right secret is refused now.
  const CgiAnswer refused = get(url, "10.0.0.9");
  EXPECT_EQ(refused.status, 429);
  EXPECT_NE(refused.header("Retry-After"), "");
  EXPECT_EQ(refused.content.find("BEGIN:VCALENDAR"), std::string::npos);
  // The employee's phone elsewhere still reads it.
  EXPECT_EQ(get(url, "10.0.0.10").status, 200);
}

TEST_F(CalendarFeedTest, OneAppointmentsEntryForTheLoggedInEmployeeOnly) {
  const DumpRow row = expected_appointments().front();
  const std::string day =
      row.at("Datum").substr(8, 2) + "." + row.at("Datum").substr(5, 2) + "." + row.at("Datum").substr(0, 4);
  const std::string entry = "Eintrag=" + day + "+" + row.at("Zeit").substr(0, 2) + "%3A" + row.at("Zeit").substr(3, 2) +
                            "+" + row.at("KundenNr");

  const CgiAnswer answer = post("/kalendereintrag", std::string(kLogin) + "&" + entry);
  ASSERT_EQ(answer.status, 200) << answer.content;
  EXPECT_EQ(answer.header("Content-Type"), "text/calendar; charset=utf-8");
  EXPECT_EQ(answer.header("Cache-Control"), "private, no-store");
  EXPECT_NE(answer.header("Content-Disposition").find("attachment; filename=\"termin-"), std::string::npos);
  expect_rfc5545_lines(answer.content);
  const ParsedCalendar parsed = parse_ics(answer.content);
  ASSERT_TRUE(parsed.parsed) << parsed.errors;
  ASSERT_EQ(parsed.events.size(), 1u);
  EXPECT_EQ(parsed.events[0][3], row.at("Datum") + " " + row.at("Zeit").substr(0, 5));
  EXPECT_NE(parsed.events[0][5].find(row.at("Termin")), std::string::npos);

  // Without a login: the login page, no calendar.
  const CgiAnswer anonymous = post("/kalendereintrag", "Benutzer=DEMO&Password=falsch&" + entry);
  EXPECT_EQ(anonymous.content.find("BEGIN:VCALENDAR"), std::string::npos);
  EXPECT_NE(anonymous.content.find("nicht korrekt"), std::string::npos);
  // Another employee (Meier, 2) asking for DEMO's appointment: there is none of his.
  const CgiAnswer other = post("/kalendereintrag", "Benutzer=Meier&Password=Sonne2026&" + entry);
  EXPECT_EQ(other.status, 404);
  EXPECT_EQ(other.content.find("BEGIN:VCALENDAR"), std::string::npos);
}

}  // namespace
}  // namespace tessaro_test
