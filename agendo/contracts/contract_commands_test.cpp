#include <gtest/gtest.h>

#include <map>

#include "common/errors.h"
#include "office/office_tables.h"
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

// The address number is the page's own hidden field: a malformed one ends the request. The
// contract number is the form's: a missing one (the form of a contract that no longer exists) or
// a malformed one refuses the save with a line that says so.
TEST_F(ContractCommands, MalformedNumbers) {
  fixture.contracts({});
  EXPECT_THROW(new_contract(fixture.ctx(), form({{"LftNr", "abc"}})), ConversionError);
  EXPECT_THROW(new_contract(fixture.ctx(), form({})), ConversionError);
  EXPECT_THROW(save_contract(fixture.ctx(), form({{"VertNr", "1"}}), true), ConversionError);
  for (const char* number : {"x", ""}) {
    try {
      save_contract(fixture.ctx(), form({{"LftNr", "42"}, {"VertNr", number}, {"Objekt", "neu"}}), false);
      ADD_FAILURE() << number << " saved";
    } catch (const SaveRefused& refused) {
      ASSERT_EQ(refused.fields().size(), 1u);
      EXPECT_TRUE(refused.fields()[0].reason.starts_with("„Nummer“: ")) << refused.fields()[0].reason;
      EXPECT_EQ(refused.cause(), RefusalCause::Values);
    }
  }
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

// An emptied input keeps the stored value; a value that does not convert, or lies outside its
// field's range, refuses the whole save, naming each field by the form's caption.
TEST_F(ContractCommands, ValuesThatDoNotConvertRefuseTheSaveAndEmptyOnesKeepTheStored) {
  fixture.contracts({{{"LftNr", "42"}, {"VertNr", "1"}, {"Objekt", "Haus"}, {"Beitrag", "10"}, {"Aktiv", "True"}}});
  const web::FormFields posted = posted_form("1");
  auto changed = [&posted](std::map<std::string, std::string> values) {
    web::FormFields fields;
    for (const auto& [name, value] : posted.all()) {
      const auto replaced = values.find(name);
      fields.add(name, replaced == values.end() ? value : replaced->second);
    }
    return fields;
  };
  EXPECT_EQ(save_contract(fixture.ctx(), changed({{"Objekt", ""}}), false), kList);
  EXPECT_EQ(contract("42", "1").at("Objekt"), "Haus");
  EXPECT_EQ(contract("42", "1").at("Scheinnr"), "NEU-1");

  const std::vector<Row> before = contracts();
  const std::size_t journal_rows = journal().size();
  try {
    save_contract(fixture.ctx(),
                  changed({{"Beitrag", "abc"}, {"Beginn", "32.13.2026"}, {"Kuendig", "70000"}, {"Scheinnr", "NEU-2"}}),
                  false);
    ADD_FAILURE() << "stored";
  } catch (const SaveRefused& refused) {
    std::vector<std::string> reasons;
    for (const RefusedField& field : refused.fields()) reasons.push_back(field.reason);
    EXPECT_EQ(reasons, (std::vector<std::string>{
                           "„Beginn“: „32.13.2026“ ist kein gültiges Datum (zum Beispiel 24.12.2026).",
                           "„Jahres-Beitrag (Netto)“: „abc“ ist keine gültige Zahl (zum Beispiel 1.500,50: der Punkt "
                           "trennt die Tausender, das Komma die Nachkommastellen).",
                           "„Kündigung“: „70000“ ist zu groß, erlaubt sind höchstens 32767.",
                       }));
  }
  EXPECT_EQ(contracts(), before);
  EXPECT_EQ(journal().size(), journal_rows);
  EXPECT_EQ(fixture.tables().Table5.state(), table::TableState::Browse);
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

// An inactive contract is not changed, and no new record of its number is begun.
TEST_F(ContractCommands, InactiveContractIsRefused) {
  fixture.contracts({{{"LftNr", "42"}, {"VertNr", "3"}, {"Objekt", "alt"}, {"Aktiv", "False"}}});
  const std::vector<Row> before = contracts();
  try {
    save_contract(fixture.ctx(), posted_form("3"), false);
    ADD_FAILURE() << "stored";
  } catch (const SaveRefused& refused) {
    ASSERT_EQ(refused.fields().size(), 1u);
    EXPECT_EQ(refused.fields()[0].reason,
              "Der Vertrag 3 ist nicht aktiv und kann hier nur angesehen, nicht geändert werden.");
  }
  EXPECT_EQ(contracts(), before);
  EXPECT_EQ(journal().size(), 1u);
  EXPECT_EQ(fixture.state().ContractNumber, 3);
}

// A post the table refuses (here a key taken: an office table keyed by the object) stores nothing
// and says so, with the cause that asks to try again; it is never shown as a success.
TEST_F(ContractCommands, FailedPostIsRefusedAsAWriteThatFailed) {
  table::TableDef def = office::contracts_table();
  std::swap(def.fields[1], def.fields[7]);  // key (LftNr, Objekt)
  fixture.create_table("/office/2026/", "vertrags.db", def,
                       {{{"LftNr", "42"}, {"VertNr", "1"}, {"Objekt", "Auto"}, {"Aktiv", "True"}},
                        {{"LftNr", "42"}, {"VertNr", "2"}, {"Objekt", "Haus"}, {"Aktiv", "True"}}});
  const std::vector<Row> before = contracts();
  try {
    save_contract(fixture.ctx(), posted_form("2"), false);  // posts Objekt "Auto"
    ADD_FAILURE() << "stored";
  } catch (const SaveRefused& refused) {
    EXPECT_EQ(refused.cause(), RefusalCause::WriteFailed);
    ASSERT_EQ(refused.fields().size(), 1u);
    EXPECT_TRUE(refused.fields()[0].reason.starts_with("Der Vertrag konnte nicht gespeichert werden"))
        << refused.fields()[0].reason;
  }
  EXPECT_EQ(contracts(), before);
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

// Premiums as the pages show them: a point groups thousands, a comma separates the decimals, a
// currency sign may stand before or after; a point that cannot group thousands makes the number
// malformed, which refuses the save (never a guess) and keeps the stored premium.
TEST_F(ContractCommands, PremiumsReadAsTheGermanPagesWriteThem) {
  struct Case {
    const char* typed;
    const char* stored;  // nullptr: refused
  };
  const Case cases[] = {{"1.500", "1500"},        {"1.500,00", "1500"},
                        {"1,5", "1,5"},           {"1.234.567,89", "1234567,89"},
                        {"1.500.000", "1500000"}, {"1.500,00 €", "1500"},
                        {" 99,50 EUR ", "99,5"},  {"€ 12", "12"},
                        {"1.5", nullptr},         {"1500.5", nullptr},
                        {"1,500.00", nullptr}};
  for (const Case& c : cases) {
    fixture.contracts({{{"LftNr", "42"}, {"VertNr", "1"}, {"Beitrag", "10"}, {"Aktiv", "True"}}});
    const auto save = [&] {
      save_contract(fixture.ctx(), form({{"LftNr", "42"}, {"VertNr", "1"}, {"Beitrag", c.typed}, {"Aktiv", "True"}}),
                    true);
    };
    if (c.stored == nullptr) EXPECT_THROW(save(), SaveRefused) << c.typed;
    else EXPECT_NO_THROW(save()) << c.typed;
    EXPECT_EQ(contract("42", "1").at("Beitrag"), c.stored ? c.stored : "10") << c.typed;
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
