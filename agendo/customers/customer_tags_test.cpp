#include "agendo/customers/customer_tags.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agendo/core/testing/module_fixture.h"
#include "agendo/customers/address_table.h"
#include "agendo/customers/test_helpers.h"

namespace tessaro::agendo::customers {
namespace {

using agendo::testing::ModuleFixture;
using agendo::testing::Row;
using test::shown_numbers;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

Row address(int number, int customer, bool active, std::string name, int employee, std::string first_name = "") {
  return {{"LftNr", std::to_string(number)},    {"KundenNr", std::to_string(customer)},
          {"Aktiv", active ? "True" : "False"}, {"Name", std::move(name)},
          {"Vorname", std::move(first_name)},   {"Mitarbeiter", std::to_string(employee)}};
}

class CustomerTagsTest : public ::testing::Test {
 protected:
  CustomerTagsTest() {
    fx_.employees({
        {{"Nummer", "1"}, {"Name", "chef"}, {"Pass", "p"}, {"Prio", "3"}, {"KundeVon", "100"}, {"KundeBis", "199"}},
        {{"Nummer", "2"}, {"Name", "meier"}, {"Pass", "p"}, {"Prio", "4"}, {"KundeVon", "100"}, {"KundeBis", "199"}},
        {{"Nummer", "3"}, {"Name", "null"}, {"Pass", "p"}, {"Prio", "4"}, {"KundeVon", "0"}, {"KundeBis", "50"}},
        {{"Nummer", "4"}, {"Name", "boss"}, {"Pass", "p"}, {"Prio", "2"}, {"KundeVon", "1"}, {"KundeBis", "9"}},
        {{"Nummer", "5"}, {"Name", "leer"}, {"Pass", "p"}, {"Prio", "4"}, {"KundeVon", "300"}, {"KundeBis", "399"}},
    });
    fx_.addresses({
        address(1, 100, true, "Adler", 2, "Anna"),
        address(2, 199, true, "Berg", 2, "adler"),
        address(3, 200, true, "Cramer", 2),
        address(4, 150, false, "Dorn", 2),
        address(5, 0, true, "Eck", 2),
        address(6, 0, true, "Fink", 1),
        address(7, 99, true, "Gold", 2),
        address(8, 0, false, "Hahn", 2),
        address(9, 150, true, "adlerhorst", 2),
    });
  }
  void select(std::int64_t from, std::int64_t to) {
    fx_.state().SelectedFrom = from;
    fx_.state().SelectedTo = to;
  }
  table::Table& addresses() { return fx_.tables().Table2; }
  std::string current_number() { return addresses().field_by_name("LftNr").as_string(); }

  ModuleFixture fx_;
};

using TagFunction = std::string (*)(ModuleContext&);

TEST_F(CustomerTagsTest, ListModeShowsTheActiveCustomersOfTheRange) {
  struct Case {
    const char* employee;
    const char* name_filter;
    std::vector<int> shown;  // in page order
    std::int64_t from, to;
  };
  const Case kCases[] = {
      {"meier", "", {1, 9, 2}, 100, 199},       // both ends included; 200, 99, inactive 150 left out
      {"chef", "", {7, 1, 9, 2, 3}, 1, 99999},  // rank 3: every customer, never number 0
      {"boss", "", {7, 1, 9, 2, 3}, 1, 99999},
      {"null", "", {5, 6}, 0, 50},  // a range from 0 lists the non-customers too
      {"leer", "", {}, 300, 399},
      {"chef", "Adler", {1}, 1, 99999},  // case-sensitive, on the surname only
      {"chef", "adler", {9}, 1, 99999},
      {"chef", "Anna", {}, 1, 99999},
      {"chef", "er", {1, 9, 2, 3}, 1, 99999},
  };
  for (TagFunction tag : {&customer_data, &customer_list}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.employee) + " filter '" + c.name_filter + "'");
      fx_.log_in(c.employee);
      fx_.state().NameFilterText = c.name_filter;
      select(0, 99999);
      const std::string html = tag(fx_.ctx());
      std::vector<int> shown = shown_numbers(html);
      if (c.from == 0) std::sort(shown.begin(), shown.end());  // equal customer numbers: any stable order
      EXPECT_EQ(shown, c.shown);
      EXPECT_EQ(fx_.state().CustomerFrom, c.from);
      EXPECT_EQ(fx_.state().CustomerTo, c.to);
      EXPECT_TRUE(html.ends_with("</table>"));
      EXPECT_TRUE(addresses().eof());
    }
  }
}

TEST_F(CustomerTagsTest, TheTwoTagsDifferInHeaderAndFilterText) {
  fx_.log_in("meier");
  customer_data(fx_.ctx());
  EXPECT_EQ(addresses().filter(), "(KundenNr >= 100) and (KundenNr <= 199) and (Aktiv=1)");
  EXPECT_EQ(addresses().index_name(), "IKundenNr");
  EXPECT_TRUE(addresses().filtered());

  customer_list(fx_.ctx());
  EXPECT_EQ(addresses().filter(), "(KundenNr >= 100) and (KundenNr <= 199) AND (Aktiv=1)");

  fx_.log_in("leer");
  EXPECT_EQ(customer_data(fx_.ctx()), address_table_header(PhoneHeader::Joined) + "</table>");
  EXPECT_EQ(customer_list(fx_.ctx()), address_table_header(PhoneHeader::Spaced) + "</table>");
}

TEST_F(CustomerTagsTest, ListRowsAreTheListVariant) {
  fx_.log_in("meier");
  const std::string html = customer_list(fx_.ctx());
  EXPECT_THAT(html, HasSubstr("<tr><td><input type=\"submit\" name=\"Kunde\" value=\"1\"></td><td>100</td>"
                              "<td>Anna Adler</td><td><br>- <br></td><td>&nbsp;</td><td>&nbsp;</td></tr>"));
  EXPECT_EQ(test::count_of(html, "name=\"LftNr\""), 0u);
}

TEST_F(CustomerTagsTest, SingleModeShowsTheSelectedAddress) {
  struct Case {
    TagFunction tag;
    std::int64_t from, to;
    std::vector<int> shown;
    const char* row_end;  // how the shown row's telephone cell ends
  };
  const Case kCases[] = {
      {&customer_data, 5, 5, {5}, "<td>&nbsp;</td><td>&nbsp;</td></tr>"},  // a non-customer is shown
      {&customer_list, 5, 5, {5}, "<td></td><td>&nbsp;</td></tr>"},
      {&customer_data, 7, 3, {7}, ""},  // from above to: single mode as well
      {&customer_data, 4, 4, {}, ""},   // inactive: nothing for "Kundendaten"
      {&customer_list, 4, 4, {4}, ""},  // ... but shown by "Kundenliste"
      {&customer_data, 3, 3, {3}, ""},  // outside the employee's range: still shown
      {&customer_data, 42, 42, {}, ""},
      {&customer_list, 42, 42, {}, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.from);
    fx_.log_in("meier");
    fx_.state().NameFilterText = "Zzz";  // not applied to a selected address
    select(c.from, c.to);
    const std::string html = c.tag(fx_.ctx());
    EXPECT_EQ(shown_numbers(html), c.shown);
    EXPECT_EQ(test::count_of(html, "<input type=\"hidden\" name=\"LftNr\""), c.shown.size());
    if (*c.row_end) {
      EXPECT_THAT(html, HasSubstr(std::string(c.row_end) + "</table>"));
    }
    if (!c.shown.empty()) {
      EXPECT_EQ(current_number(), std::to_string(c.shown[0]));
    }
    EXPECT_EQ(addresses().index_name(), "");
  }
}

TEST_F(CustomerTagsTest, OnlyKundenlisteComputesTheRangeInSingleMode) {
  fx_.log_in("meier");
  select(5, 5);
  fx_.state().CustomerFrom = 0;
  fx_.state().CustomerTo = 99999;
  EXPECT_THAT(customer_data(fx_.ctx()), HasSubstr("<td>0</td>"));
  EXPECT_EQ(fx_.state().CustomerFrom, 0);
  EXPECT_EQ(fx_.state().CustomerTo, 99999);
  customer_list(fx_.ctx());
  EXPECT_EQ(fx_.state().CustomerFrom, 100);
  EXPECT_EQ(fx_.state().CustomerTo, 199);
}

TEST_F(CustomerTagsTest, SingleModeKeepsTheFilterAnEarlierTagLeft) {
  fx_.log_in("meier");
  select(1, 1);  // a customer: the address list's filter hides it
  EXPECT_EQ(shown_numbers(address_list(fx_.ctx())), std::vector<int>{});
  EXPECT_EQ(shown_numbers(customer_data(fx_.ctx())), std::vector<int>{});
  EXPECT_EQ(addresses().filter(), "(Kundennr=0) AND (Aktiv=1)");
  EXPECT_TRUE(addresses().filtered());
}

TEST_F(CustomerTagsTest, EmployeeLines) {
  fx_.log_in("meier");
  EXPECT_EQ(priority_line(fx_.ctx()), "Priorität: 4");
  EXPECT_EQ(customer_range_line(fx_.ctx()), "Kundenbereich meier : 100 bis 199");
  fx_.log_in("chef");  // rank 3 lists everybody, the line still shows the own range
  EXPECT_EQ(priority_line(fx_.ctx()), "Priorität: 3");
  EXPECT_EQ(customer_range_line(fx_.ctx()), "Kundenbereich chef : 100 bis 199");
}

TEST_F(CustomerTagsTest, AddressListShowsActiveNonCustomersByEmployee) {
  struct Case {
    const char* employee;
    const char* name_filter;
    std::vector<int> shown;
  };
  const Case kCases[] = {
      {"meier", "", {5}},    // own prospects only; the inactive one left out
      {"chef", "", {6}},     // rank 3 sees all customers but only the own prospects
      {"boss", "", {5, 6}},  // rank 2 sees everybody's
      {"boss", "Fink", {6}}, {"boss", "fink", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.employee);
    fx_.log_in(c.employee);
    fx_.state().NameFilterText = c.name_filter;
    select(0, 99999);
    const std::string html = address_list(fx_.ctx());
    EXPECT_EQ(shown_numbers(html), c.shown);
    EXPECT_TRUE(html.starts_with(address_table_header(PhoneHeader::Spaced)));
    EXPECT_TRUE(html.ends_with("</table>"));
    EXPECT_EQ(addresses().filter(), "(Kundennr=0) AND (Aktiv=1)");
    EXPECT_EQ(addresses().index_name(), "");
    EXPECT_TRUE(addresses().eof());
  }
}

TEST_F(CustomerTagsTest, AddressListSingleMode) {
  struct Case {
    std::int64_t selected;
    std::vector<int> shown;
  };
  const Case kCases[] = {
      {5, {5}}, {6, {6}},  // another employee's prospect: no employee test for a selected address
      {1, {}},             // a customer
      {8, {}},             // inactive
      {42, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.selected);
    fx_.log_in("meier");
    fx_.state().NameFilterText = "Zzz";
    select(c.selected, c.selected);
    const std::string html = address_list(fx_.ctx());
    EXPECT_EQ(shown_numbers(html), c.shown);
    if (!c.shown.empty()) {
      EXPECT_THAT(html, HasSubstr("<input type=\"hidden\" name=\"LftNr\" value=\"" + std::to_string(c.selected) +
                                  "\"></td>"));
      EXPECT_THAT(html, HasSubstr("<td></td><td></td></tr></table>"));
      EXPECT_EQ(current_number(), std::to_string(c.selected));
    }
  }
}

}  // namespace
}  // namespace tessaro::agendo::customers
