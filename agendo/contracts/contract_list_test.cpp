/*
 * Checks the HTML of the contract list, and in the last test also the form, on tables in memory.
 * The tests follow the checks in the order in which the code makes them: no current address,
 * address table not open, address that is no customer, contract table missing, and finally the
 * list itself. Besides the returned text they look at the filter and the open state of the
 * contract table, which show how far the code got.
 */
#include <gtest/gtest.h>

#include "agendo/web/html.h"
#include "agendo/contracts/contract_test_data.h"
#include "agendo/contracts/contracts.h"

namespace tessaro::agendo::contracts {
namespace {

using testing::ModuleFixture;

constexpr std::string_view kNoData = "Keine Vertragsdaten vorhanden!!<br>";
constexpr std::string_view kNoCustomer =
    "Es ist noch keine Kundenummer vergeben! Nur bei Kunden können Verträge eingegeben werden.<br>";
// The whole beginning of the list, spelled out with its colour, so that a change to the header
// cells or their order is noticed.
constexpr std::string_view kHeader =
    "<table border=\"1\" width=\"100%\" ><tr>"
    "<td width=\"5%\" bgcolor=\"#FFCC99\" align=\"center\">Nummer</td>"
    "<td width=\"5%\" bgcolor=\"#FFCC99\" align=\"center\">Gesell</td>"
    "<td width=\"5%\" bgcolor=\"#FFCC99\" align=\"center\">Sparte</td>"
    "<td width=\"10%\" bgcolor=\"#FFCC99\" align=\"center\">Beginn</td>"
    "<td width=\"10%\" bgcolor=\"#FFCC99\" align=\"center\">Ablauf</td>"
    "<td width=\"15%\" bgcolor=\"#FFCC99\" align=\"center\">Schein-Nr</td>"
    "<td width=\"10%\" bgcolor=\"#FFCC99\" align=\"center\">Beitrag</td>"
    "<td width=\"40%\" bgcolor=\"#FFCC99\" align=\"center\">Objekt</td>"
    "</tr>";

// The office is set up anew for each test, but the address table stays closed until a test shows
// an address.
class ContractList : public ::testing::Test {
 protected:
  ContractList() { testing::set_up_office(fixture); }
  ModuleFixture fixture;
};

TEST_F(ContractList, NoCurrentAddressGivesEmptyTextAndTouchesNoTable) {
  fixture.contracts({{{"LftNr", "42"}, {"VertNr", "1"}, {"Aktiv", "True"}}});
  EXPECT_EQ(contract_list(fixture.ctx()), "");
  EXPECT_FALSE(fixture.tables().Table2.active());
  EXPECT_FALSE(fixture.tables().Table5.active());
  // The contract table exists here, so the empty filter proves that the list was left before its
  // rows were prepared.
  EXPECT_EQ(fixture.tables().Table5.filter(), "");
}

TEST_F(ContractList, MessagesInsteadOfTheList) {
  fixture.contracts({{{"LftNr", "50"}, {"VertNr", "1"}, {"Aktiv", "True"}}});
  // No customer tag before the list: the address table is not open.
  fixture.state().CurrentLftNr = 42;
  // The current number is set by hand, without show_address. The closed address table raises an
  // error, which ends in the no-data message.
  EXPECT_EQ(contract_list(fixture.ctx()), kNoData);

  testing::show_address(fixture, 50);
  EXPECT_EQ(contract_list(fixture.ctx()), kNoCustomer);
  // The customer check comes before the rows, so the contract of address 50 is not even selected.
  EXPECT_EQ(fixture.tables().Table5.filter(), "");
}

TEST_F(ContractList, MissingContractTableGivesTheNoDataMessage) {
  testing::show_address(fixture, 42);
  // The test loads no contracts, so the customer checks pass and the error arises only when the
  // rows are built.
  EXPECT_EQ(contract_list(fixture.ctx()), kNoData);
}

TEST_F(ContractList, ActiveContractsOfTheAddressByteForByte) {
  // Stored in the order 3, 1, 2, 4 but expected as 1, 3, 4: the rows come by contract number.
  // Contract 2 is inactive, and the last row belongs to address 43, so both must be missing.
  fixture.contracts({
      {{"LftNr", "42"},
       {"VertNr", "3"},
       {"Gesell", "12"},
       {"Sparte", "4"},
       {"Beginn", "01.01.2026"},
       {"Ablauf", "01.01.2027"},
       {"Scheinnr", "HR-77"},
       {"Beitrag", "1234,5"},
       {"Objekt", "Haus & <Hof>"},
       {"Aktiv", "True"}},
      {{"LftNr", "42"},
       {"VertNr", "1"},
       {"Gesell", "15"},
       {"Sparte", "2"},
       {"Beitrag", "1234567,89"},
       {"Aktiv", "True"}},
      {{"LftNr", "42"}, {"VertNr", "2"}, {"Gesell", "15"}, {"Sparte", "2"}, {"Aktiv", "False"}},
      {{"LftNr", "42"}, {"VertNr", "4"}, {"Aktiv", "True"}},
      {{"LftNr", "43"}, {"VertNr", "1"}, {"Gesell", "99"}, {"Aktiv", "True"}},
  });
  testing::show_address(fixture, 42);
  // Contract 4 has no fields beyond its number: its cells are empty, but its premium still reads
  // "0,00 €". Contract 1 shows the grouping of thousands.
  const std::string expected =
      std::string(kHeader) +
      "<tr><td><input type=\"submit\" value=\"1\" name=\"Vertrag\"></td><td>15</td><td>2</td><td></td><td></td>"
      "<td></td><td>1.234.567,90 €</td><td></td></tr>"
      "<tr><td><input type=\"submit\" value=\"3\" name=\"Vertrag\"></td><td>12</td><td>4</td><td>01.01.2026</td>"
      "<td>01.01.2027</td><td>HR-77</td><td>1.234,50 €</td><td>" +
      escape_html("Haus & <Hof>") +
      "</td></tr>"
      "<tr><td><input type=\"submit\" value=\"4\" name=\"Vertrag\"></td><td></td><td></td><td></td><td></td>"
      "<td></td><td>0,00 €</td><td></td></tr></table>";
  EXPECT_EQ(contract_list(fixture.ctx()), expected);
  EXPECT_EQ(fixture.tables().Table5.filter(), "(LftNr=42) AND (AKTIV = 1)");
  // The table must be closed after the list, while its filter can still be read.
  EXPECT_FALSE(fixture.tables().Table5.active());
}

TEST_F(ContractList, AllContractsInactiveGivesTheHeaderAlone) {
  // The second contract has no value for Aktiv and is left out just like the one stored as False.
  fixture.contracts({{{"LftNr", "42"}, {"VertNr", "1"}, {"Aktiv", "False"}}, {{"LftNr", "42"}, {"VertNr", "2"}}});
  testing::show_address(fixture, 42);
  EXPECT_EQ(contract_list(fixture.ctx()), std::string(kHeader) + "</table>");
}

// A number that names no address (a stale page, a typed number): the address table stands on
// another address, and neither the list nor the form shows anything of it.
TEST_F(ContractList, NumberThatNamesNoAddressShowsNothingOfAnother) {
  fixture.contracts({{{"LftNr", "42"}, {"VertNr", "1"}, {"Objekt", "fremd"}, {"Aktiv", "True"}}});
  testing::show_address(fixture, 42);
  // Only the number in the state changes; the address table stays on 42. Contract 1 exists there,
  // so it is the comparison of the two numbers that keeps "fremd" off the page.
  fixture.state().CurrentLftNr = 77;
  fixture.state().ContractNumber = 1;
  EXPECT_EQ(contract_list(fixture.ctx()), "");
  EXPECT_EQ(contract_details(fixture.ctx()), "");
}

}  // namespace
}  // namespace tessaro::agendo::contracts
