/*
 * Checks the address table's HTML character by character, because pages depend on its exact form.
 * Most tests store one address through the module fixture, render it with address_row and compare
 * the whole row or a single cell picked by its position. Expected texts are written out literally,
 * except where escaping is involved: there they come from the escaping functions, backed by
 * separate checks on the result. The e-mail test at the end calls its function directly and needs
 * no table.
 */
#include "agendo/customers/address_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agendo/web/html.h"
#include "agendo/core/testing/module_fixture.h"
#include "agendo/customers/test_helpers.h"

namespace tessaro::agendo::customers {
namespace {

using agendo::testing::ModuleFixture;
using agendo::testing::Row;
using ::testing::HasSubstr;
using ::testing::Not;

// Fills both address lines, both parts of all three telephone lines, and an e-mail and web address
// that qualify as links, so that no optional part of a row is left out.
const Row kFullAddress = {{"LftNr", "7"},
                          {"KundenNr", "120"},
                          {"Aktiv", "True"},
                          {"Vorname", "Anna"},
                          {"Name", "Berg"},
                          {"Anschrift1", "Hauptstr. 1"},
                          {"Anschrift2", "Hinterhaus"},
                          {"Land", "D"},
                          {"PLZ", "70173"},
                          {"Stadt", "Stuttgart"},
                          {"Vorwahl1", "0711"},
                          {"Telefon1", "123456"},
                          {"Vorwahl2", "0171"},
                          {"Telefon2", "9876"},
                          {"Vorwahl3", "0711"},
                          {"Fax", "123457"},
                          {"Email", "anna@berg.de"},
                          {"Internet", "http://www.berg.de"}};

class AddressTableTest : public ::testing::Test {
 protected:
  // The row of one address record in the given style.
  std::string row_of(const Row& address, const RowStyle& style) {
    fx_.addresses({address});
    table::Table& addresses = fx_.tables().Table2;
    // address_row shows the current record without moving the table, so the test relies on the
    // reopened table standing on the one address just stored.
    addresses.close();
    addresses.open();
    return address_row(addresses, style);
  }
  // One address that differs from an otherwise empty one (number 1) in the given fields.
  std::string row_with(const Row& fields) {
    // The defaults go in first, so a case may replace them as well as add fields; LftNr "1" gives
    // the button its value.
    Row address = {{"LftNr", "1"}, {"KundenNr", "0"}, {"Aktiv", "True"}};
    for (const auto& [name, value] : fields) address[name] = value;
    return row_of(address, kListRow);
  }
  // GoogleTest makes a new fixture object for each TEST_F, but the cases looped over within one
  // test share this one and store their addresses in turn.
  ModuleFixture fx_;
};

// The two expected texts differ in one character only, the blank before `align` in the "Telefon"
// cell.
TEST_F(AddressTableTest, HeaderRowsAreExact) {
  EXPECT_EQ(address_table_header(PhoneHeader::Spaced),
            "<table border=\"1\" width=\"100%\" ><tr>"
            "<td width=\"5%\" bgcolor=\"#99CCFF\" align=\"center\">LNr</td>"
            "<td width=\"5%\" bgcolor=\"#99CCFF\" align=\"center\">Kunde</td>"
            "<td width=\"25%\" bgcolor=\"#99CCFF\" align=\"center\">Name</td>"
            "<td width=\"25%\" bgcolor=\"#99CCFF\" align=\"center\">Anschrift</td>"
            "<td width=\"20%\" bgcolor=\"#99CCFF\" align=\"center\">Telefon</td>"
            "<td width=\"20%\" bgcolor=\"#99CCFF\" align=\"center\">Internet</td></tr>");
  EXPECT_EQ(address_table_header(PhoneHeader::Joined),
            "<table border=\"1\" width=\"100%\" ><tr>"
            "<td width=\"5%\" bgcolor=\"#99CCFF\" align=\"center\">LNr</td>"
            "<td width=\"5%\" bgcolor=\"#99CCFF\" align=\"center\">Kunde</td>"
            "<td width=\"25%\" bgcolor=\"#99CCFF\" align=\"center\">Name</td>"
            "<td width=\"25%\" bgcolor=\"#99CCFF\" align=\"center\">Anschrift</td>"
            "<td width=\"20%\" bgcolor=\"#99CCFF\"align=\"center\">Telefon</td>"
            "<td width=\"20%\" bgcolor=\"#99CCFF\" align=\"center\">Internet</td></tr>");
}

// The expected row is put together from parts that all styles share, so what differs between the
// cases is just the button cell and the endings taken from RowStyle.
TEST_F(AddressTableTest, FullRowsOfEachVariantAreExact) {
  const std::string list_button = "<td><input type=\"submit\" name=\"Kunde\" value=\"7\"></td>";
  const std::string single_button =
      "<td><input type=\"submit\" name=\"Kunde\" value=\"7\"><input type=\"hidden\" name=\"LftNr\" "
      "value=\"7\"></td>";
  // Stops inside the telephone cell, because `phone_end` closes it: with "&nbsp;</td>" in the
  // first two styles and "</td>" in the others.
  const std::string middle =
      "<td>120</td><td>Anna Berg</td><td>Hauptstr. 1<br>Hinterhaus<br>D-70173 Stuttgart<br></td>"
      "<td> Tel:   0711 / 123456<br> Mobil: 0171 / 9876<br> Fax:   0711 / 123457";
  const std::string mail = "<td><a href=mailto:anna@berg.de> anna@berg.de</a>";
  // Has no "<td>" of its own, since it shares the cell that the e-mail link opened.
  const std::string web = "<a href=http://www.berg.de target=_blank> http://www.berg.de</a>";
  struct Case {
    const RowStyle* style;
    std::string expected;
  };
  const Case kCases[] = {
      {&kListRow, "<tr>" + list_button + middle + "&nbsp;</td>" + mail + "<br>" + web + "&nbsp;</td></tr>"},
      {&kCustomerDataRow, "<tr>" + single_button + middle + "&nbsp;</td>" + mail + "<br>" + web + "&nbsp;</td></tr>"},
      {&kCustomerListRow, "<tr>" + single_button + middle + "</td>" + mail + " <br>" + web + "&nbsp;</td></tr>"},
      {&kAddressListRow, "<tr>" + single_button + middle + "</td>" + mail + " <br>" + web + "</td></tr>"},
  };
  for (const Case& c : kCases) EXPECT_EQ(row_of(kFullAddress, *c.style), c.expected);
}

TEST_F(AddressTableTest, AddressCellSkipsOnlyAnEmptyFirstLine) {
  struct Case {
    Row fields;
    std::string cell;
  };
  // With no fields set, the second address line still writes its "<br>", then come "-" and a blank
  // between the empty country, postcode and town, and the closing "<br>".
  const Case kCases[] = {
      {{}, "<td><br>- <br></td>"},
      {{{"Anschrift2", "Hof"}, {"Land", "D"}, {"PLZ", "1"}, {"Stadt", "X"}}, "<td>Hof<br>D-1 X<br></td>"},
      {{{"Anschrift1", "Weg 2"}}, "<td>Weg 2<br><br>- <br></td>"},
  };
  // Cells count from 0: button, customer number and name come before the address.
  for (const Case& c : kCases) EXPECT_EQ(test::cells_of(row_with(c.fields)).at(3), c.cell);
}

TEST_F(AddressTableTest, PhoneLinesNeedBothParts) {
  struct Case {
    Row fields;
    std::string cell;
  };
  // The fourth case has two area codes and a number, but none of them belong to the same line, so
  // nothing is written. The "&nbsp;" in every cell comes from the list style's `phone_end`, and
  // the last case shows that the fax line adds no break.
  const Case kCases[] = {
      {{}, "<td>&nbsp;</td>"},
      {{{"Vorwahl1", "0711"}}, "<td>&nbsp;</td>"},
      {{{"Telefon1", "123"}}, "<td>&nbsp;</td>"},
      {{{"Vorwahl2", "0171"}, {"Vorwahl3", "0711"}, {"Telefon1", "1"}}, "<td>&nbsp;</td>"},
      {{{"Vorwahl2", "0171"}, {"Telefon2", "55"}}, "<td> Mobil: 0171 / 55<br>&nbsp;</td>"},
      {{{"Vorwahl3", "0711"}, {"Fax", "9"}}, "<td> Fax:   0711 / 9&nbsp;</td>"},
  };
  for (const Case& c : kCases) EXPECT_EQ(test::cells_of(row_with(c.fields)).at(4), c.cell);
}

TEST_F(AddressTableTest, LinksOnlyForPlainAddressesAndSafeSchemes) {
  struct Case {
    Row fields;
    std::string cell;  // "" = computed from the escaping functions below
  };
  // Starts with an accepted scheme, so it does become a link; its blank must be escaped, or it
  // would end the unquoted href and turn `onmouseover` into a separate attribute.
  const std::string hostile_web = "https://a.de/?q=1 onmouseover=alert(1)";
  // Has a single "@" but characters that the local part does not allow, so it must appear as
  // escaped text without a link.
  const std::string hostile_mail = "\"><script>x</script>@a.de";
  const Case kCases[] = {
      {{}, "<td>&nbsp;</td>"},
      {{{"Email", "a.b-c+d@sub.example.de"}},
       "<td><a href=mailto:a.b-c+d@sub.example.de> a.b-c+d@sub.example.de</a><br>&nbsp;</td>"},
      {{{"Internet", "ftp://files.de"}}, "<td><a href=ftp://files.de target=_blank> ftp://files.de</a>&nbsp;</td>"},
      {{{"Internet", "www.berg.de"}}, "<td> www.berg.de&nbsp;</td>"},
      {{{"Internet", "javascript:alert(1)"}}, "<td> " + escape_html("javascript:alert(1)") + "&nbsp;</td>"},
      {{{"Email", "a@b.de?subject=x"}}, "<td> " + escape_html("a@b.de?subject=x") + "<br>&nbsp;</td>"},
      {{{"Email", hostile_mail}}, "<td> " + escape_html(hostile_mail) + "<br>&nbsp;</td>"},
      {{{"Internet", hostile_web}},
       "<td><a href=" + escape_unquoted_attribute(hostile_web) + " target=_blank> " + escape_html(hostile_web) +
           "</a>&nbsp;</td>"},
  };
  for (const Case& c : kCases) {
    const std::string cell = test::cells_of(row_with(c.fields)).at(5);
    EXPECT_EQ(cell, c.cell);
    // The expected cells use the same escaping functions as the code under test, so this check and
    // the loop below look at the output independently of them.
    EXPECT_THAT(cell, Not(HasSubstr("<script"))) << cell;
    // A link's opening tag has its target and nothing else a value could have added.
    for (std::size_t at = cell.find("<a "); at != std::string::npos; at = cell.find("<a ", at + 1)) {
      // The opening tag up to its first ">", which is left out.
      const std::string opening = cell.substr(at, cell.find('>', at) - at);
      // A web link has two blanks and two equals signs, for `href` and `target`; a mail link has
      // one of each. An unescaped "=" or blank from the value would upset the balance: the web
      // address above holds two "=" and one blank of its own.
      EXPECT_LE(test::count_of(opening, " "), 2u) << opening;
      EXPECT_EQ(test::count_of(opening, "="), test::count_of(opening, " ")) << opening;
    }
  }
}

TEST_F(AddressTableTest, TableValuesAreEscaped) {
  const std::string markup = "<i>";  // short enough for every field, "Land" included
  Row address = {{"LftNr", "3"}, {"KundenNr", "0"}, {"Aktiv", "True"}};
  for (const char* field : {"Name", "Vorname", "Anschrift1", "Anschrift2", "Land", "PLZ", "Stadt", "Vorwahl1",
                            "Telefon1", "Vorwahl2", "Telefon2", "Vorwahl3", "Fax", "Email", "Internet"})
    address[field] = markup;
  // Adds both kinds of quote, yet still ends in the markup, so this field counts in the total
  // below as well.
  address["Name"] = "\"'<i>";
  const std::string row = row_of(address, kCustomerListRow);
  EXPECT_THAT(row, Not(HasSubstr("<i>")));
  // First name and name share one cell, with a single blank between them.
  EXPECT_THAT(row, HasSubstr("<td>" + escape_html(markup) + " " + escape_html("\"'<i>") + "</td>"));
  // One occurrence for each of the 15 fields set in the loop. E-mail and web address count once
  // each because "<i>" qualifies as neither link, so it is written only as text.
  EXPECT_EQ(test::count_of(row, escape_html(markup)), 15u);
}

TEST(PlainEmailAddress, AcceptsOrdinaryAddressesOnly) {
  struct Case {
    std::string_view text;
    bool plain;
  };
  const Case kCases[] = {
      {"anna@berg.de", true},
      {"a.b_c-d+e@x-y.example.com", true},
      {"jürgen@müller.de", true},
      {"", false},
      {"anna", false},
      {"@berg.de", false},
      {"anna@", false},
      {"a@b@c.de", false},
      {"a b@c.de", false},
      {"a@b.de?cc=x@y.de", false},
      {"a@b.de&body=x", false},
      {"a@.de", false},
      {"a@b..de", false},
      {"a@b.de.", false},
      {"a\"@b.de", false},
      {"a@b.de>x", false},
      {"javascript:a@b.de", false},
      {"a@b.de\n", false},
  };
  // The text is added to the message, so that a failure tells which case it was.
  for (const Case& c : kCases) EXPECT_EQ(is_plain_email_address(c.text), c.plain) << c.text;
}

}  // namespace
}  // namespace tessaro::agendo::customers
