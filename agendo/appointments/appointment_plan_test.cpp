/*
 * Runs employee_plan and address_plan on fixture tables and checks the HTML they return. Each
 * PlanCase loads its appointments, logs meier in, lets its setup change the request state or
 * Table2 and calls the plan it names; listed() then cuts the page down to short row strings to
 * compare. The PlanPage tests work on a smaller data set and pin what those strings leave out: the
 * exact bytes, the state Table2 is left in, and the exception for a table that cannot be opened.
 */
#include "agendo/appointments/appointment_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "agendo/appointments/plan_html.h"
#include "common/errors.h"
#include "agendo/core/testing/module_fixture.h"

namespace tessaro::agendo::appointments {
namespace {

using testing::ModuleFixture;
using testing::Row;

// Decides both which function a case calls and which column set listed() expects in the header.
enum class Plan { Employee, Address };

// One appointment of Termin.db.
Row appointment(std::string day, std::string time, std::string employee, std::string address,
                std::string text = "Termin") {
  // The end time is the same in all case rows because listed() matches that cell but drops it from
  // its strings; the PlanPage tests check end times.
  return {{"Datum", std::move(day)},        {"Zeit", std::move(time)}, {"Mitarbeiter", std::move(employee)},
          {"KundenNr", std::move(address)}, {"Zeitbis", "23:59"},      {"Termin", std::move(text)}};
}

// The rows of a plan, each as "day time address" plus " [date,time]" for a delete link. Fails
// the test when the page is not exactly the header, whole rows and the end of the table.
std::vector<std::string> listed(Plan plan, const std::string& html) {
  // Made with the same plan_header the plans use, so the cases check just that the header comes
  // first and fits the plan. Its wording is pinned by the literal strings in the PlanPage tests.
  const std::string header = plan_header(plan == Plan::Employee ? kEmployeePlanColumns : kAddressPlanColumns);
  // EXPECT and not ASSERT, because gtest allows ASSERT only in functions that return void. The
  // code therefore runs on after a mismatch; substr cuts itself short on a page smaller than the
  // header.
  EXPECT_EQ(html.substr(0, header.size()), header);
  // Groups: 1 day, 2 the two blanks with the optional link, 3 and 4 the link's date and time, 5
  // start, 6 end, 7 address number on the button, 8 text. The day is matched lazily so that the
  // blanks fall to group 2 and not to the day. Widths that differ between the two plans (10 and 60
  // against 7 and 66 percent) are left open as digits.
  static const std::regex kRow(
      R"re(<tr><td width="15% "align="center">([^<]*?)(  (?: <a href=javascript:loeschen\("([^"]*)","([^"]*)"\)> <img src=/images/trash\.gif></a>)?)?</td>)re"
      R"re(<td width="\d+%" align="center">([^<]*)</td><td width="\d+%" align="center">([^<]*)</td>)re"
      R"re(<td width="5% "align="center"> <input type="submit" value="([^"]*)" name="Kunde"></td>)re"
      R"re(<td width="\d+%" align="center">([^<]*)</td></tr>)re");
  std::vector<std::string> rows;
  // The smaller of the two sizes keeps the iterator inside the page when it is shorter than the
  // header; the check above has then already failed the test.
  auto rest = html.cbegin() + static_cast<std::ptrdiff_t>(std::min(header.size(), html.size()));
  std::smatch m;
  // match_continuous makes each match begin exactly at rest. Without it the search would skip over
  // stray text between two rows, and the test would not notice it.
  while (std::regex_search(rest, html.cend(), m, kRow, std::regex_constants::match_continuous)) {
    // The employee plan has no blanks after the day; the address plan always has them.
    EXPECT_EQ(m[2].matched, plan == Plan::Address) << m.str();
    // Day, start and address, for example "Mo, 14.12.26 09:00 55".
    std::string row = m.str(1) + " " + m.str(5) + " " + m.str(7);
    // Group 3 takes part only when the row has a delete link. The link carries the fields' own
    // text, so its time has seconds and its year four digits: "[14.12.2026,09:00:00]" beside "Mo,
    // 14.12.26 09:00".
    if (m[3].matched) row += " [" + m.str(3) + "," + m.str(4) + "]";
    rows.push_back(row);
    // The match holds iterators into html, so its end is directly the start of the next row.
    rest = m[0].second;
  }
  // The loop stops at the first text that is not a whole row, so a malformed row is left over here
  // and appears in the failure message.
  EXPECT_EQ(std::string(rest, html.cend()), "</table>");
  return rows;
}

// Needs a date that exists, because the result of make_date is dereferenced without a test.
DateTime day(int year, int month, int d) { return *make_date(year, month, d); }

// One case of the table below. A nullptr setup leaves the state as it is after the login. The
// appointments may be given in any order; expected has to be in key order, in the form that
// listed() builds.
struct PlanCase {
  // Becomes part of the gtest name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  Plan plan;
  std::vector<Row> appointments;
  std::function<void(ModuleFixture&)> setup;  // after the login of meier
  std::vector<std::string> expected;
};

// Equal bounds select one address. The cases that call this expect delete links in their rows,
// which address_plan adds in single mode alone.
void single_address(ModuleFixture& f, std::int64_t number) {
  f.state().SelectedFrom = number;
  f.state().SelectedTo = number;
}

// Sets up the rights test of address_plan: an address counts when its customer number lies in 100
// to 199 or when prio is below 3. Address 57 with customer 300 is therefore listed at prio 0 and 2
// but not at 3 and 5, while 55 with customer 150 is listed at each of them.
void with_prio(ModuleFixture& f, std::int64_t prio) {
  f.state().EmployeePrio = prio;
  f.state().CustomerFrom = 100;  // meier's customer range, as the customer tags set it
  f.state().CustomerTo = 199;
}

// meier is employee 1, schulz employee 2. Addresses: 55 customer 150 (in meier's range 100-199),
// 56 no customer, 57 customer 300 (outside the range), 58 inactive customer 120; 99 missing.
// The range is 14.12.2026 to 13.01.2027 unless a case sets another.
const PlanCase kCases[] = {
    {"EmptyTableGivesHeaderOnly", Plan::Employee, {}, nullptr, {}},
    {"EmptyAddressPlanGivesHeaderOnly", Plan::Address, {}, nullptr, {}},
    {"BeginAfterEndGivesHeaderOnly",
     Plan::Employee,
     {appointment("14.12.2026", "09:00", "1", "55"), appointment("20.12.2026", "09:00", "1", "55")},
     [](ModuleFixture& f) {
       // No day can be on or after the 20th and also on or before the 14th, so both appointments
       // drop out, although each lies exactly on one of the bounds.
       f.state().RangeBegin = day(2026, 12, 20);
       f.state().RangeEnd = day(2026, 12, 14);
     },
     {}},
    {"BothEndsOfTheRangeIncluded",
     Plan::Employee,
     {appointment("13.12.2026", "23:00", "1", "55"), appointment("14.12.2026", "00:00", "1", "55"),
      appointment("13.01.2027", "23:59", "1", "55"), appointment("14.01.2027", "00:00", "1", "55")},
     nullptr,
     {"Mo, 14.12.26 00:00 55", "Mi, 13.01.27 23:59 55"}},
    {"BothEndsOfTheRangeIncludedInAddressPlan",
     Plan::Address,
     {appointment("13.12.2026", "23:00", "1", "55"), appointment("14.12.2026", "00:00", "1", "55"),
      appointment("13.01.2027", "23:59", "1", "55"), appointment("14.01.2027", "00:00", "1", "55")},
     nullptr,
     {"Mo, 14.12.26 00:00 55", "Mi, 13.01.27 23:59 55"}},
    {"RangeBeginWithTimeOfDayLeavesThatDayOut",
     Plan::Employee,
     {appointment("14.12.2026", "23:00", "1", "55"), appointment("15.12.2026", "08:00", "1", "55")},
     [](ModuleFixture& f) { f.state().RangeBegin = DateTime{day(2026, 12, 14).days + 0.5}; },
     {"Di, 15.12.26 08:00 55"}},
    {"RangeBeginBeforeDayZeroWalksTheWholeTable",
     Plan::Employee,
     {appointment("01.06.1890", "08:00", "1", "55"), appointment("30.12.1899", "08:00", "1", "55"),
      appointment("14.12.2026", "08:00", "1", "55"), appointment("14.12.2040", "08:00", "1", "55"),
      appointment("", "07:00", "1", "55")},
     [](ModuleFixture& f) {
       // A begin before day 0 rules out seeking, so the walk starts at the first record and reads
       // to the end. The record of 1890 would be missed by a seek that started at day 0, and the
       // one of 2040 is passed over by the test against RangeEnd.
       f.state().RangeBegin = day(1800, 1, 1);
       f.state().RangeEnd = day(2030, 1, 1);
     },
     // An appointment without a day counts as day 0; it sorts before every dated one.
     {"Sa, 30.12.99 07:00 55", "So, 01.06.90 08:00 55", "Sa, 30.12.99 08:00 55", "Mo, 14.12.26 08:00 55"}},
    {"AppointmentWithoutDayOutsideALaterRange",
     Plan::Address,
     {appointment("", "07:00", "1", "55"), appointment("14.12.2026", "08:00", "1", "55")},
     [](ModuleFixture& f) { single_address(f, 55); },
     {"Mo, 14.12.26 08:00 55 [14.12.2026,08:00:00]"}},
    {"OtherEmployeeNeverInEmployeePlan",
     Plan::Employee,
     {appointment("15.12.2026", "09:00", "2", "55"), appointment("15.12.2026", "10:00", "1", "55")},
     nullptr,
     {"Di, 15.12.26 10:00 55"}},
    {"OtherEmployeeNeverInAddressList",
     Plan::Address,
     {appointment("15.12.2026", "09:00", "2", "55"), appointment("15.12.2026", "10:00", "1", "55")},
     nullptr,
     {"Di, 15.12.26 10:00 55"}},
    {"OtherEmployeeNeverInSingleAddressPlan",
     Plan::Address,
     {appointment("15.12.2026", "09:00", "2", "55"), appointment("15.12.2026", "10:00", "1", "55")},
     [](ModuleFixture& f) { single_address(f, 55); },
     {"Di, 15.12.26 10:00 55 [15.12.2026,10:00:00]"}},
    {"SameDayByTimeThenAddress",
     Plan::Employee,
     {appointment("15.12.2026", "10:00", "1", "57"), appointment("15.12.2026", "09:00", "1", "56"),
      appointment("15.12.2026", "10:00", "1", "55"), appointment("15.12.2026", "09:30", "2", "55"),
      appointment("14.12.2026", "18:00", "1", "57")},
     nullptr,
     {"Mo, 14.12.26 18:00 57", "Di, 15.12.26 09:00 56", "Di, 15.12.26 10:00 55", "Di, 15.12.26 10:00 57"}},
    {"ListModeAddressMissingNotListedEvenForRightsLevelZero",
     Plan::Address,
     {appointment("15.12.2026", "09:00", "1", "99"), appointment("15.12.2026", "10:00", "1", "55")},
     [](ModuleFixture& f) { with_prio(f, 0); },
     {"Di, 15.12.26 10:00 55"}},
    {"ListModeWithoutCustomerTagListsNonCustomers",
     Plan::Address,
     {appointment("15.12.2026", "09:00", "1", "56"), appointment("15.12.2026", "10:00", "1", "57")},
     nullptr,
     {"Di, 15.12.26 09:00 56", "Di, 15.12.26 10:00 57"}},
    {"ListModeOutsideCustomerRangeRightsLevel0",
     Plan::Address,
     {appointment("15.12.2026", "09:00", "1", "57"), appointment("15.12.2026", "10:00", "1", "55")},
     [](ModuleFixture& f) { with_prio(f, 0); },
     {"Di, 15.12.26 09:00 57", "Di, 15.12.26 10:00 55"}},
    {"ListModeOutsideCustomerRangeRightsLevel2",
     Plan::Address,
     {appointment("15.12.2026", "09:00", "1", "57"), appointment("15.12.2026", "10:00", "1", "55")},
     [](ModuleFixture& f) { with_prio(f, 2); },
     {"Di, 15.12.26 09:00 57", "Di, 15.12.26 10:00 55"}},
    {"ListModeOutsideCustomerRangeRightsLevel3",
     Plan::Address,
     {appointment("15.12.2026", "09:00", "1", "57"), appointment("15.12.2026", "10:00", "1", "55")},
     [](ModuleFixture& f) { with_prio(f, 3); },
     {"Di, 15.12.26 10:00 55"}},
    {"ListModeOutsideCustomerRangeRightsLevel5",
     Plan::Address,
     {appointment("15.12.2026", "09:00", "1", "57"), appointment("15.12.2026", "10:00", "1", "55"),
      appointment("15.12.2026", "11:00", "1", "56")},
     [](ModuleFixture& f) { with_prio(f, 5); },
     {"Di, 15.12.26 10:00 55"}},
    {"ListModeSelectionLimitsAddresses",
     Plan::Address,
     {appointment("15.12.2026", "09:00", "1", "55"), appointment("15.12.2026", "10:00", "1", "56"),
      appointment("15.12.2026", "11:00", "1", "57")},
     [](ModuleFixture& f) {
       // Two different bounds keep the plan in list mode, hence no links in the expected rows.
       // Both bounds belong to the selection: 56 and 57 stay, 55 goes.
       f.state().SelectedFrom = 56;
       f.state().SelectedTo = 57;
     },
     {"Di, 15.12.26 10:00 56", "Di, 15.12.26 11:00 57"}},
    {"ListModeAddressListFilterStaysInForce",
     Plan::Address,
     {appointment("15.12.2026", "09:00", "1", "55"), appointment("15.12.2026", "10:00", "1", "56"),
      appointment("15.12.2026", "11:00", "1", "58")},
     [](ModuleFixture& f) {
       // Stands for an address list that an earlier tag filtered and left open. Of the three
       // addresses only 56 has customer number 0 and is active, so the lookups of 55 and 58 find
       // nothing and their appointments are left out.
       f.tables().Table2.set_filter("(Kundennr=0) AND (Aktiv=1)");
       f.tables().Table2.set_filtered(true);
       f.tables().Table2.open();
     },
     {"Di, 15.12.26 10:00 56"}},
    {"ListModeLooksUpByAddressNumberWhateverIndexWasSelected",
     Plan::Address,
     {appointment("15.12.2026", "09:00", "1", "55")},
     [](ModuleFixture& f) { f.tables().Table2.set_index_name("IKundenNr"); },
     {"Di, 15.12.26 09:00 55"}},
    {"SingleModeListsOnlyThatAddressWithDeleteLinks",
     Plan::Address,
     {appointment("14.12.2026", "09:00", "1", "55"), appointment("14.12.2026", "09:00", "1", "56"),
      appointment("20.12.2026", "16:45", "1", "55")},
     [](ModuleFixture& f) { single_address(f, 55); },
     {"Mo, 14.12.26 09:00 55 [14.12.2026,09:00:00]", "So, 20.12.26 16:45 55 [20.12.2026,16:45:00]"}},
    {"SingleModeLooksNoAddressUp",
     Plan::Address,
     {appointment("14.12.2026", "09:00", "1", "99")},
     [](ModuleFixture& f) {
       // Address 99 is not in the table, and prio 5 would apply the customer range as well. The
       // row is still expected, because single mode skips address_listed altogether.
       single_address(f, 99);
       with_prio(f, 5);
     },
     {"Mo, 14.12.26 09:00 99 [14.12.2026,09:00:00]"}},
};

// gtest finds this overload through the namespace of PlanCase, so it has to stay beside the type.
// Failure messages then show the case's name instead of a dump of its bytes.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class PlanCases : public ::testing::TestWithParam<PlanCase> {};

// The steps depend on their order: tables are filled before the login, and the case's setup comes
// after it, so that the values it writes are the ones the plan reads.
TEST_P(PlanCases, ListsTheExpectedAppointmentsInKeyOrder) {
  const PlanCase& c = GetParam();
  ModuleFixture f;
  f.employees(
      {{{"Nummer", "1"},
        {"Name", "meier"},
        {"Pass", "geheim"},
        {"Prio", "5"},
        {"KundeVon", "100"},
        {"KundeBis", "199"}},
       {{"Nummer", "2"}, {"Name", "schulz"}, {"Pass", "pw"}, {"Prio", "0"}, {"KundeVon", "1"}, {"KundeBis", "99999"}}});
  // One address for each outcome of the list mode test: in the range, no customer, outside the
  // range, inactive. Number 99 is left out on purpose, for the cases that need an address which
  // cannot be found.
  f.addresses({{{"LftNr", "55"}, {"KundenNr", "150"}, {"Aktiv", "True"}, {"Name", "Alpha"}},
               {{"LftNr", "56"}, {"KundenNr", "0"}, {"Aktiv", "True"}, {"Name", "Beta"}},
               {{"LftNr", "57"}, {"KundenNr", "300"}, {"Aktiv", "True"}, {"Name", "Gamma"}},
               {{"LftNr", "58"}, {"KundenNr", "120"}, {"Aktiv", "False"}, {"Name", "Delta"}}});
  f.appointments(c.appointments);
  f.log_in("meier");
  // A nullptr in the case gives an empty std::function, and calling that would throw
  // std::bad_function_call.
  if (c.setup) c.setup(f);
  const std::string html = c.plan == Plan::Employee ? employee_plan(f.ctx()) : address_plan(f.ctx());
  EXPECT_EQ(listed(c.plan, html), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Plans, PlanCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Shares one login and two appointments among the tests that look at whole pages or at the tables.
// gtest builds a new object, and so a new ModuleFixture, for each test.
class PlanPage : public ::testing::Test {
 protected:
  PlanPage() {
    f.employees({{{"Nummer", "1"},
                  {"Name", "meier"},
                  {"Pass", "geheim"},
                  {"Prio", "5"},
                  {"KundeVon", "100"},
                  {"KundeBis", "199"}}});
    f.addresses({{{"LftNr", "55"}, {"KundenNr", "150"}, {"Aktiv", "True"}},
                 {{"LftNr", "56"}, {"KundenNr", "0"}, {"Aktiv", "True"}}});
    // The first text has angle brackets, quotes and an ampersand, so that missing escaping would
    // show in the page. The second appointment has neither Zeitbis nor Termin, so both cells have
    // to come out empty.
    f.appointments({{{"Datum", "15.12.2026"},
                     {"Zeit", "09:30"},
                     {"Mitarbeiter", "1"},
                     {"KundenNr", "55"},
                     {"Zeitbis", "10:45"},
                     {"Termin", "Beratung <b>\"Haus\"</b> & Auto"}},
                    {{"Datum", "16.12.2026"}, {"Zeit", "14:00"}, {"Mitarbeiter", "1"}, {"KundenNr", "56"}}});
    f.log_in("meier");
  }
  ModuleFixture f;
};

// Compares the whole page as literal text. The blank inside the quoted width of the date and
// number cells is part of the expected bytes; the header cells do not have it.
TEST_F(PlanPage, EmployeePlanBytes) {
  EXPECT_EQ(employee_plan(f.ctx()),
            "<table border=\"1\" width=\"100%\" ><tr>"
            "<td width=\"15%\" bgcolor=\"#99FF99\" align=\"center\">Datum</td>"
            "<td width=\"10%\" bgcolor=\"#99FF99\" align=\"center\">Von</td>"
            "<td width=\"10%\" bgcolor=\"#99FF99\" align=\"center\">Bis</td>"
            "<td width=\"5%\" bgcolor=\"#99FF99\" align=\"center\">LNr</td>"
            "<td width=\"60%\" bgcolor=\"#99FF99\" align=\"center\">Termin</td></tr>"
            "<tr><td width=\"15% \"align=\"center\">Di, 15.12.26</td>"
            "<td width=\"10%\" align=\"center\">09:30</td>"
            "<td width=\"10%\" align=\"center\">10:45</td>"
            "<td width=\"5% \"align=\"center\"> <input type=\"submit\" value=\"55\" name=\"Kunde\"></td>"
            "<td width=\"60%\" align=\"center\">Beratung &lt;b&gt;&quot;Haus&quot;&lt;/b&gt; &amp; Auto</td></tr>"
            "<tr><td width=\"15% \"align=\"center\">Mi, 16.12.26</td>"
            "<td width=\"10%\" align=\"center\">14:00</td>"
            "<td width=\"10%\" align=\"center\"></td>"  // no end time: not "00:00"
            "<td width=\"5% \"align=\"center\"> <input type=\"submit\" value=\"56\" name=\"Kunde\"></td>"
            "<td width=\"60%\" align=\"center\"></td></tr>"
            "</table>");
}

TEST_F(PlanPage, AddressPlanBytesInListAndSingleMode) {
  const std::string header =
      "<table border=\"1\" width=\"100%\" ><tr>"
      "<td width=\"15%\" bgcolor=\"#99FF99\" align=\"center\">Datum</td>"
      "<td width=\"7%\" bgcolor=\"#99FF99\" align=\"center\">Von</td>"
      "<td width=\"7%\" bgcolor=\"#99FF99\" align=\"center\">Bis</td>"
      "<td width=\"5%\" bgcolor=\"#99FF99\" align=\"center\">LNr</td>"
      "<td width=\"66%\" bgcolor=\"#99FF99\" align=\"center\">Termin</td></tr>";
  // Starts right after the content of the date cell, the one place where the two modes differ, so
  // both expectations can share it.
  const std::string row_rest =
      "</td><td width=\"7%\" align=\"center\">09:30</td>"
      "<td width=\"7%\" align=\"center\">10:45</td>"
      "<td width=\"5% \"align=\"center\"> <input type=\"submit\" value=\"55\" name=\"Kunde\"></td>"
      "<td width=\"66%\" align=\"center\">Beratung &lt;b&gt;&quot;Haus&quot;&lt;/b&gt; &amp; Auto</td></tr>";
  // Different bounds mean list mode. Address 55 is the upper end and still included, while 56 lies
  // above it, which leaves a single row.
  f.state().SelectedFrom = 0;
  f.state().SelectedTo = 55;
  EXPECT_EQ(address_plan(f.ctx()),
            header + "<tr><td width=\"15% \"align=\"center\">Di, 15.12.26  " + row_rest + "</table>");
  // Equal bounds switch the same request to single mode. The two blanks after the day stay, and
  // the link brings one of its own, which makes three in the expected text.
  f.state().SelectedFrom = 55;
  f.state().SelectedTo = 55;
  EXPECT_EQ(address_plan(f.ctx()),
            header +
                "<tr><td width=\"15% \"align=\"center\">Di, 15.12.26   <a href=javascript:loeschen("
                "\"15.12.2026\",\"09:30:00\")> <img src=/images/trash.gif></a>" +
                row_rest + "</table>");
}

// Checks the side effects on Table2: address_plan changes the selected index but has to leave the
// filter, its switch and the open table to the tags that follow.
TEST_F(PlanPage, AddressPlanLeavesAddressesOnPrimaryIndexWithTheFilter) {
  table::Table& addresses = f.tables().Table2;
  addresses.set_index_name("IKundenNr");
  addresses.set_filter("(Kundennr=0) AND (Aktiv=1)");
  addresses.set_filtered(true);
  address_plan(f.ctx());
  EXPECT_TRUE(addresses.active());
  EXPECT_EQ(addresses.index_name(), "");
  EXPECT_EQ(addresses.filter(), "(Kundennr=0) AND (Aktiv=1)");
  EXPECT_TRUE(addresses.filtered());
  // The lookup of 55 fails under the filter because its customer number is 150, and the one of 56
  // succeeds. Nothing moves the table after that.
  EXPECT_EQ(addresses.field_by_name("LftNr").as_integer(), 56);  // the last address it found
}

// employee_plan catches nothing, so the exception from the failed open reaches its caller and no
// partial page is returned.
TEST_F(PlanPage, MissingTableEndsTheRequest) {
  f.tables().Table3.set_database_name("/nowhere/");
  EXPECT_THROW(employee_plan(f.ctx()), DatabaseError);
}

}  // namespace
}  // namespace tessaro::agendo::appointments
