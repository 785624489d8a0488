#include <gtest/gtest.h>

#include "common/errors.h"
#include "agendo/contracts/contract_test_data.h"
#include "agendo/contracts/contracts.h"
#include "agendo/core/save_refusal.h"

namespace tessaro::agendo::contracts {
namespace {

using testing::ModuleFixture;
using testing::Row;

constexpr std::string_view kForm = "formulare\\Vertrag.htm";
constexpr std::string_view kList = "formulare\\Vertraege.htm";

class ContractCommands : public ::testing::Test {
 protected:
  ContractCommands() {
    testing::set_up_office(fixture);
    fixture.journal({{{"LftNr", "42"},
                      {"Bezeichnung", "Adresse"},
                      {"Nummer", "3"},
                      {"Benutzer", "schulz"},
                      {"Datum", "01.12.2026 09:00:00"}}});
  }
  std::vector<Row> contracts() { return fixture.rows_of("/office/2026/", "vertrags.db"); }
  Row contract(std::string_view address, std::string_view number) {
    for (const Row& row : contracts())
      if (row.at("LftNr") == address && row.at("VertNr") == number) return row;
    ADD_FAILURE() << "no contract " << address << "/" << number;
    return {};
  }
  std::vector<Row> journal() { return fixture.rows_of("/office/", "Webline.db"); }

  ModuleFixture fixture;
};

web::FormFields form(std::initializer_list<std::pair<std::string, std::string>> fields) {
  return web::FormFields(std::vector<std::pair<std::string, std::string>>(fields));
}

// A posted contract form with every field filled.
web::FormFields posted_form(std::string number) {
  return form({{"Benutzer", "meier"},    {"LftNr", "42"},       {"VertNr", std::move(number)},
               {"Gesell", "15"},         {"Sparte", "2"},       {"Beginn", "01.02.2026"},
               {"Ablauf", "01.02.2027"}, {"Scheinnr", "NEU-1"}, {"Objekt", "Auto"},
               {"Wert", "20000"},        {"Deckung", "Teil"},   {"Beitrag", "99,5"},
               {"VorBeitrag", "80"},     {"Kuendig", "1"},      {"HaftMonat", "2"},
               {"Zahlweise", "3"},       {"Mitarbeiter", "2"},  {"Mitanderer", "1"},
               {"Risiken", "keine"},     {"RisikoFeld1", "x"},  {"Gewerbe", "True"},
               {"Inkasso", "True"},      {"Aktiv", "True"},     {"Anfrage", "Vertrag speichern"}});
}

TEST_F(ContractCommands, NewContractGetsTheNextNumberAndTheDefaults) {
  fixture.contracts({{{"LftNr", "42"}, {"VertNr", "1"}, {"Aktiv", "True"}},
                     {{"LftNr", "42"}, {"VertNr", "2"}, {"Aktiv", "True"}},
                     {{"LftNr", "42"}, {"VertNr", "5"}, {"Aktiv", "False"}},
                     {{"LftNr", "43"}, {"VertNr", "9"}, {"Aktiv", "True"}}});
  EXPECT_EQ(new_contract(fixture.ctx(), form({{"LftNr", "42"}})), kForm);
  EXPECT_EQ(fixture.state().CurrentLftNr, 42);
  EXPECT_EQ(fixture.state().ContractNumber, 6);

  const Row created = contract("42", "6");
  const Row expected_values = {{"Beginn", "14.12.2026"}, {"Ablauf", "14.12.2027"}, {"Zahlweise", "12"},
                               {"Kuendig", "3"},         {"HaftMonat", "0"},       {"Vorbeitrag", "0"},
                               {"Beitrag", "0"},         {"Aktiv", "True"},        {"AktDatum", "14.12.2026 10:00:00"},
                               {"Mitarbeiter", "1"},     {"Mitanderer", "0"},      {"Objekt", ""},
                               {"Gewerbe", ""}};
  for (const auto& [field, value] : expected_values) EXPECT_EQ(created.at(field), value) << field;
  EXPECT_EQ(contracts().size(), 5u);
  EXPECT_EQ(fixture.tables().Table5.filter(), "(LftNr=42)");
}

TEST_F(ContractCommands, FirstContractOfAnAddressIsNumberOne) {
  fixture.contracts({{{"LftNr", "43"}, {"VertNr", "9"}, {"Aktiv", "True"}}});
  new_contract(fixture.ctx(), form({{"LftNr", "42"}}));
  EXPECT_EQ(fixture.state().ContractNumber, 1);
  EXPECT_EQ(contract("42", "1").at("Aktiv"), "True");
}

TEST_F(ContractCommands, MalformedNumbersEndTheRequest) {
  fixture.contracts({});
  EXPECT_THROW(new_contract(fixture.ctx(), form({{"LftNr", "abc"}})), ConversionError);
  EXPECT_THROW(new_contract(fixture.ctx(), form({})), ConversionError);
  EXPECT_THROW(save_contract(fixture.ctx(), form({{"LftNr", "42"}, {"VertNr", "x"}}), false), ConversionError);
  EXPECT_THROW(save_contract(fixture.ctx(), form({{"VertNr", "1"}}), true), ConversionError);
  EXPECT_TRUE(contracts().empty());
}

TEST_F(ContractCommands, SaveStoresThePostedFieldsAndWritesTheJournal) {
  fixture.contracts({{{"LftNr", "42"},
                      {"VertNr", "1"},
                      {"Gesell", "12"},
                      {"Objekt", "Haus"},
                      {"Beitrag", "10"},
                      {"Fremd", "True"},
                      {"AktDatum", "01.01.2026 08:00:00"},
                      {"Aktiv", "True"}}});
  EXPECT_EQ(save_contract(fixture.ctx(), posted_form("1"), false), kList);
  EXPECT_EQ(fixture.state().ContractNumber, 1);
  EXPECT_EQ(fixture.state().CurrentLftNr, 42);

  const Row saved = contract("42", "1");
  const Row expected_values = {{"Gesell", "15"},
                               {"Sparte", "2"},
                               {"Beginn", "01.02.2026"},
                               {"Ablauf", "01.02.2027"},
                               {"Scheinnr", "NEU-1"},
                               {"Objekt", "Auto"},
                               {"Wert", "20000"},
                               {"Deckung", "Teil"},
                               {"Beitrag", "99,5"},
                               {"Vorbeitrag", "80"},
                               {"Kuendig", "1"},
                               {"HaftMonat", "2"},
                               {"Zahlweise", "3"},
                               {"Mitarbeiter", "2"},
                               {"Mitanderer", "1"},
                               {"Risiken", "keine"},
                               {"RisikoFeld1", "x"},
                               {"Gewerbe", "True"},
                               {"Inkasso", "True"},
                               {"Fremd", "False"},
                               {"Aktiv", "True"},
                               {"AktDatum", "01.01.2026 08:00:00"},
                               // Left out of the post and never stored: still empty.
                               {"Antrag", ""},
                               {"Endet", ""}};
  for (const auto& [field, value] : expected_values) EXPECT_EQ(saved.at(field), value) << field;

  const auto rows = journal();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("Bezeichnung"), "Adresse");
  EXPECT_EQ(rows[1].at("LftNr"), "42");
  EXPECT_EQ(rows[1].at("Bezeichnung"), "Vertrag");
  EXPECT_EQ(rows[1].at("Nummer"), "1");
  EXPECT_EQ(rows[1].at("Benutzer"), "meier");
  EXPECT_EQ(rows[1].at("Datum"), "14.12.2026 10:00:00");
}

TEST_F(ContractCommands, ValuesThatDoNotConvertOrAreEmptyKeepTheStoredOnes) {
  fixture.contracts({{{"LftNr", "42"}, {"VertNr", "1"}, {"Objekt", "Haus"}, {"Beitrag", "10"}, {"Aktiv", "True"}}});
  const web::FormFields posted = posted_form("1");
  web::FormFields changed;
  for (const auto& [name, value] : posted.all()) {
    if (name == "Beitrag") changed.add(name, "abc");
    else if (name == "Objekt") changed.add(name, "");
    else if (name == "Beginn") changed.add(name, "32.13.2026");
    else changed.add(name, value);
  }
  EXPECT_EQ(save_contract(fixture.ctx(), changed, false), kList);
  const Row saved = contract("42", "1");
  EXPECT_EQ(saved.at("Beitrag"), "10");
  EXPECT_EQ(saved.at("Objekt"), "Haus");
  EXPECT_EQ(saved.at("Beginn"), "");
  EXPECT_EQ(saved.at("Scheinnr"), "NEU-1");
  EXPECT_EQ(saved.at("Zahlweise"), "3");
}

TEST_F(ContractCommands, CheckBoxesAreTrueOnlyForTrue) {
  fixture.contracts({{{"LftNr", "42"}, {"VertNr", "1"}, {"Aktiv", "True"}}});
  const web::FormFields posted = form({{"LftNr", "42"},
                                       {"VertNr", "1"},
                                       {"Gewerbe", "true"},
                                       {"Inkasso", "TRUE"},
                                       {"Antrag", "True"},
                                       {"Endet", "on"},
                                       {"Aktiv", "True"}});
  save_contract(fixture.ctx(), posted, true);
  const Row saved = contract("42", "1");
  EXPECT_EQ(saved.at("Gewerbe"), "False");
  EXPECT_EQ(saved.at("Inkasso"), "False");
  EXPECT_EQ(saved.at("Antrag"), "True");
  EXPECT_EQ(saved.at("Endet"), "False");
  EXPECT_EQ(saved.at("Fremd"), "");  // left out of the post, never stored
}

TEST_F(ContractCommands, UntickedAktivHidesTheContract) {
  fixture.contracts(
      {{{"LftNr", "42"}, {"VertNr", "1"}, {"Aktiv", "True"}}, {{"LftNr", "42"}, {"VertNr", "2"}, {"Aktiv", "True"}}});
  const web::FormFields posted = form({{"LftNr", "42"}, {"VertNr", "1"}, {"Objekt", "weg"}});
  EXPECT_EQ(save_contract(fixture.ctx(), posted, false), kList);
  EXPECT_EQ(contract("42", "1").at("Aktiv"), "False");
  EXPECT_EQ(contract("42", "1").at("Objekt"), "weg");

  testing::show_address(fixture, 42);
  const std::string list = contract_list(fixture.ctx());
  EXPECT_EQ(list.find("value=\"1\" name=\"Vertrag\""), std::string::npos) << list;
  EXPECT_NE(list.find("value=\"2\" name=\"Vertrag\""), std::string::npos) << list;
}

TEST_F(ContractCommands, TwoSavesLeaveOneJournalRowWithTheLaterTime) {
  fixture.contracts({{{"LftNr", "42"}, {"VertNr", "1"}, {"Aktiv", "True"}}});
  save_contract(fixture.ctx(), posted_form("1"), false);
  fixture.set_now(DateTime{make_date(2026, 12, 14)->days + 11.5 / 24.0});
  save_contract(fixture.ctx(), posted_form("1"), false);

  std::vector<Row> contract_rows;
  for (const Row& row : journal())
    if (row.at("Bezeichnung") == "Vertrag") contract_rows.push_back(row);
  ASSERT_EQ(contract_rows.size(), 1u);
  EXPECT_EQ(contract_rows[0].at("Datum"), "14.12.2026 11:30:00");
  EXPECT_EQ(journal().size(), 2u);  // the address row stays
}

TEST_F(ContractCommands, ReloadStoresWithoutJournalRowAndTheFormFollowsTheNewCompany) {
  fixture.companies({{{"Gesell", "12"}, {"Sparte", "4"}, {"GesellName", "Allianz"}, {"SparteName", "Haftpflicht"}},
                     {{"Gesell", "15"}, {"Sparte", "2"}, {"GesellName", "Gothaer"}, {"SparteName", "KFZ"}}});
  fixture.contracts({{{"LftNr", "42"}, {"VertNr", "1"}, {"Gesell", "12"}, {"Sparte", "4"}, {"Aktiv", "True"}}});
  EXPECT_EQ(save_contract(fixture.ctx(), posted_form("1"), true), kForm);
  EXPECT_EQ(contract("42", "1").at("Gesell"), "15");
  EXPECT_EQ(journal().size(), 1u);

  testing::show_address(fixture, 42);
  const std::string html = contract_details(fixture.ctx());
  EXPECT_NE(html.find("<select size=\"1\" name=\"Sparte\" onchange=sparte_aktualisiern()>"
                      "<option value=\"2\" selected>KFZ</option></select>"),
            std::string::npos)
      << html;
}

TEST_F(ContractCommands, JournalErrorsAreIgnored) {
  fixture.contracts({{{"LftNr", "42"}, {"VertNr", "1"}, {"Aktiv", "True"}}});
  fixture.folders().DataFolder = "/elsewhere/";  // no Webline.db there
  EXPECT_EQ(save_contract(fixture.ctx(), posted_form("1"), false), kList);
  EXPECT_EQ(contract("42", "1").at("Objekt"), "Auto");
}

TEST_F(ContractCommands, RefusedPostCancelsAndShowsTheForm) {
  // Contract 3 of address 42 is inactive, so the selection finds nothing and a new record is
  // begun for address 42; its key (42, 3) exists already.
  fixture.contracts({{{"LftNr", "42"}, {"VertNr", "3"}, {"Objekt", "alt"}, {"Aktiv", "False"}}});
  EXPECT_EQ(save_contract(fixture.ctx(), posted_form("3"), false), kForm);
  EXPECT_EQ(contracts().size(), 1u);
  EXPECT_EQ(contract("42", "3").at("Objekt"), "alt");
  EXPECT_EQ(journal().size(), 1u);
  EXPECT_EQ(fixture.tables().Table5.state(), table::TableState::Browse);
}

TEST_F(ContractCommands, SaveOfAnUnknownNumberCreatesTheContractOfTheFormsAddress) {
  fixture.contracts({{{"LftNr", "42"}, {"VertNr", "1"}, {"Aktiv", "True"}}});
  EXPECT_EQ(save_contract(fixture.ctx(), posted_form("7"), false), kList);
  ASSERT_EQ(contracts().size(), 2u);
  EXPECT_EQ(contract("42", "7").at("Objekt"), "Auto");
}

// Contracts belong to existing active customers: any other address number refuses the command,
// and nothing is created or changed.
TEST_F(ContractCommands, OnlyActiveCustomersGetContracts) {
  fixture.addresses({{{"LftNr", "42"}, {"KundenNr", "7"}, {"Aktiv", "True"}},
                     {{"LftNr", "50"}, {"KundenNr", "0"}, {"Aktiv", "True"}},
                     {{"LftNr", "60"}, {"KundenNr", "8"}, {"Aktiv", "False"}}});
  fixture.contracts({{{"LftNr", "60"}, {"VertNr", "1"}, {"Objekt", "alt"}, {"Aktiv", "True"}}});
  const std::vector<Row> before = contracts();
  struct Case {
    const char* address;
    const char* says;
  };
  const Case cases[] = {{"0", "gibt es nicht"},
                        {"-3", "gibt es nicht"},
                        {"99", "gibt es nicht"},
                        {"50", "noch kein Kunde"},
                        {"60", "nicht aktiv"}};
  for (const Case& c : cases) {
    for (const bool save : {false, true}) {
      try {
        if (save) save_contract(fixture.ctx(), form({{"LftNr", c.address}, {"VertNr", "1"}, {"Objekt", "neu"}}), false);
        else new_contract(fixture.ctx(), form({{"LftNr", c.address}}));
        ADD_FAILURE() << c.address << (save ? " saved" : " created");
      } catch (const SaveRefused& refused) {
        ASSERT_EQ(refused.fields().size(), 1u);
        EXPECT_NE(refused.fields()[0].reason.find(c.says), std::string::npos) << refused.fields()[0].reason;
      }
      EXPECT_EQ(contracts(), before) << c.address;
      EXPECT_EQ(journal().size(), 1u);
    }
  }
}

// A new contract needs a number inside the field, with room for the next one: a save that would
// create contract 2147483647 is refused, and "Neuer Vertrag" after such a contract (written by
// other means) is refused cleanly rather than failing.
TEST_F(ContractCommands, ContractNumbersStayInsideTheField) {
  fixture.contracts({});
  for (const char* number : {"0", "-1", "2147483647"}) {
    EXPECT_THROW(save_contract(fixture.ctx(), posted_form(number), false), SaveRefused) << number;
    EXPECT_TRUE(contracts().empty()) << number;
  }
  save_contract(fixture.ctx(), posted_form("2147483646"), false);
  EXPECT_THROW(new_contract(fixture.ctx(), form({{"LftNr", "42"}})), SaveRefused);
  EXPECT_EQ(contracts().size(), 1u);
  fixture.contracts({{{"LftNr", "42"}, {"VertNr", "2147483647"}, {"Aktiv", "True"}}});
  EXPECT_THROW(new_contract(fixture.ctx(), form({{"LftNr", "42"}})), SaveRefused);
  EXPECT_EQ(contracts().size(), 1u);
}

// Premiums as the pages show them: a point groups thousands, a comma separates the decimals; a
// point that cannot group thousands makes the number malformed, and the premium keeps its value.
TEST_F(ContractCommands, PremiumsReadAsTheGermanPagesWriteThem) {
  struct Case {
    const char* typed;
    const char* stored;
  };
  const Case cases[] = {{"1.500", "1500"},        {"1.500,00", "1500"}, {"1,5", "1,5"},  {"1.234.567,89", "1234567,89"},
                        {"1.500.000", "1500000"}, {"1.5", "10"},        {"1500.5", "10"}};
  for (const Case& c : cases) {
    fixture.contracts({{{"LftNr", "42"}, {"VertNr", "1"}, {"Beitrag", "10"}, {"Aktiv", "True"}}});
    save_contract(fixture.ctx(), form({{"LftNr", "42"}, {"VertNr", "1"}, {"Beitrag", c.typed}, {"Aktiv", "True"}}),
                  true);
    EXPECT_EQ(contract("42", "1").at("Beitrag"), c.stored) << c.typed;
  }
}

// A text the table cannot hold refuses the save; every such field is named, nothing is stored.
TEST_F(ContractCommands, TextsTheTableCannotHoldRefuseTheSave) {
  fixture.contracts({{{"LftNr", "42"}, {"VertNr", "1"}, {"Objekt", "Haus"}, {"Aktiv", "True"}}});
  const std::vector<Row> before = contracts();
  try {
    save_contract(fixture.ctx(),
                  form({{"LftNr", "42"},
                        {"VertNr", "1"},
                        {"Objekt", std::string(81, 'o')},
                        {"Risiken", "🚗"},
                        {"Scheinnr", "Łódź-1"},
                        {"Aktiv", "True"}}),
                  false);
    ADD_FAILURE() << "stored";
  } catch (const SaveRefused& refused) {
    ASSERT_EQ(refused.fields().size(), 2u);
    EXPECT_EQ(refused.fields()[0].field, "Objekt");
    EXPECT_EQ(refused.fields()[1].field, "Risiken");
  }
  EXPECT_EQ(contracts(), before);
  EXPECT_EQ(journal().size(), 1u);
  EXPECT_EQ(fixture.tables().Table5.state(), table::TableState::Browse);
}

}  // namespace
}  // namespace tessaro::agendo::contracts
