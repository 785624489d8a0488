#include <gtest/gtest.h>

#include <algorithm>

#include "agendo/web/html.h"
#include "agendo/core/testing/module_fixture.h"
#include "agendo/customers/customer_tags.h"

namespace tessaro::agendo::customers {
namespace {

using agendo::testing::ModuleFixture;
using agendo::testing::Row;

// A box as the form writes it: a stored value that the list lacks comes first, marked.
std::string box(std::string_view name, std::initializer_list<std::string> options, std::string_view selected) {
  std::string html = "<select size=\"1\" name=\"" + std::string(name) + "\">";
  if (std::find(options.begin(), options.end(), selected) == options.end())
    html += "<option value=\"" + escape_attribute(selected) + "\" selected>" + escape_html(selected) + "</option>";
  for (const std::string& option : options)
    html += "<option value=\"" + option + "\"" + (option == selected ? " selected" : "") + ">" + option + "</option>";
  return html + "</select>";
}
std::string land_box(std::string_view selected) { return box("Land", {"D", "CH", "A"}, selected); }
std::string salutation_box(std::string_view selected) {
  return box("Anrede", {"Herr", "Frau", "Dr.", "Frl.", "Firma"}, selected);
}

constexpr const char* kTicked = "\"ON\" checked";
constexpr const char* kUnticked = "\"ON\"";

class AddressFormTest : public ::testing::Test {
 protected:
  AddressFormTest() {
    fx_.addresses({
        {{"LftNr", "1"},
         {"KundenNr", "100"},
         {"Aktiv", "True"},
         {"Land", "D"},
         {"Anrede", "Herr"},
         {"Gewerbe", "True"},
         {"Name", "Adler"},
         {"PLZ", "70173"},
         {"Gebtag", "01.02.1970"}},
        {{"LftNr", "2"},
         {"KundenNr", "0"},
         {"Aktiv", "True"},
         {"Land", "d"},
         {"Anrede", "Herrn"},
         {"Gewerbe", "False"},
         {"Name", "\"><b>"}},
        {{"LftNr", "3"},
         {"KundenNr", "0"},
         {"Aktiv", "False"},
         {"Land", "CH"},
         {"Anrede", "Dr."},
         {"Gewerbe", "True"},
         {"Name", "Cramer"}},
        {{"LftNr", "4"},
         {"KundenNr", "120"},
         {"Aktiv", "True"},
         {"Anrede", "Prof. <Dr.>"},
         {"Gewerbe", "True"},
         {"Name", "Dorn"}},
    });
  }
  std::string tag(std::int64_t current, std::string_view name, std::string replacement = "") {
    fx_.state().CurrentLftNr = current;
    return address_form_tag(fx_.ctx(), name, std::move(replacement));
  }
  ModuleFixture fx_;
};

TEST_F(AddressFormTest, TagsOfAnAddress) {
  struct Case {
    std::int64_t current;
    const char* tag;
    const char* replacement;  // what the request values gave
    std::string expected;
  };
  const Case kCases[] = {
      {1, "LandBox", "", land_box("D")},
      {3, "LandBox", "", land_box("CH")},
      {2, "LandBox", "", land_box("d")},  // no option of the list: offered and marked as stored
      {1, "AnredeBox", "", salutation_box("Herr")},
      {3, "AnredeBox", "", salutation_box("Dr.")},
      {2, "AnredeBox", "", salutation_box("Herrn")},
      {4, "AnredeBox", "", salutation_box("Prof. <Dr.>")},
      {4, "LandBox", "", land_box("")},  // no value: an empty option, marked
      {1, "Kunde", "", kTicked},
      {2, "Kunde", "", kUnticked},
      {1, "Gewerbe", "", kTicked},
      {2, "Gewerbe", "", kUnticked},
      {1, "Name", "", "Adler"},
      {1, "nAME", "", "Adler"},  // field names in any case
      {1, "PLZ", "", "70173"},
      {1, "Gebtag", "", "01.02.1970"},
      {1, "KundenNr", "", "100"},
      {1, "Stadt", "old", ""},  // the field is empty
      {2, "Name", "", escape_attribute("\"><b>")},
      {1, "Benutzer", "meier", "meier"},  // no such field: the request value stays
      {1, "Unbekannt", "x", "x"},
      // A new address: no field values, the country and commercial flag of the most recent
      // address (4); no salutation and not a customer, whatever that one is.
      {0, "Name", "", ""},
      {0, "LftNr", "0", "0"},
      {0, "LandBox", "", land_box("")},
      {0, "AnredeBox", "", salutation_box("")},
      {0, "Kunde", "", kUnticked},
      {0, "Gewerbe", "", kTicked},
      // An address that no longer exists: the empty options marked, nothing ticked.
      {42, "Name", "", ""},
      {42, "LftNr", "42", "42"},
      {42, "LandBox", "", land_box("")},
      {42, "AnredeBox", "", salutation_box("")},
      {42, "Kunde", "", kUnticked},
      {42, "Gewerbe", "", kUnticked},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.current) + " " + c.tag);
    EXPECT_EQ(tag(c.current, c.tag, c.replacement), c.expected);
  }
}

// Posted back untouched, a box gives what was stored: a value the list lacks is offered first.
TEST_F(AddressFormTest, StoredValueOutsideTheListIsOfferedAndMarked) {
  EXPECT_EQ(tag(2, "LandBox"),
            "<select size=\"1\" name=\"Land\"><option value=\"d\" selected>d</option><option value=\"D\">D</option>"
            "<option value=\"CH\">CH</option><option value=\"A\">A</option></select>");
  EXPECT_EQ(tag(4, "LandBox"),
            "<select size=\"1\" name=\"Land\"><option value=\"\" selected></option><option value=\"D\">D</option>"
            "<option value=\"CH\">CH</option><option value=\"A\">A</option></select>");
}

TEST_F(AddressFormTest, LeavesTheTableOnTheEditedOrMostRecentAddress) {
  tag(2, "Name");
  EXPECT_EQ(fx_.tables().Table2.field_by_name("LftNr").as_integer(), 2);
  tag(0, "Name");
  EXPECT_EQ(fx_.tables().Table2.field_by_name("LftNr").as_integer(), 4);
}

TEST_F(AddressFormTest, EmptyTableSelectsNothing) {
  fx_.addresses({});
  EXPECT_EQ(tag(0, "LandBox"), land_box(""));
  EXPECT_EQ(tag(0, "AnredeBox"), salutation_box(""));
  EXPECT_EQ(tag(0, "Kunde"), kUnticked);
  EXPECT_EQ(tag(0, "Gewerbe"), kUnticked);
}

}  // namespace
}  // namespace tessaro::agendo::customers
