/*
 * Checks the HTML of the contract form, mostly by exact text, and the field length list that goes
 * with it, on tables in memory. A test loads companies and contracts into the fixture, sets the
 * current address and contract number in the module state, renders the form and cuts the text into
 * its tables, which are then compared by position: 0 for the contract's key data up to 5 for the
 * risk fields. The address table must be open and stand on the current address before rendering,
 * otherwise a message or empty text comes back instead of the form. Expected texts are put
 * together from small helpers that repeat the markup literally.
 */
#include <gtest/gtest.h>

#include "agendo/web/html.h"
#include "agendo/contracts/contract_test_data.h"
#include "agendo/contracts/contracts.h"
#include "agendo/core/save_refusal.h"

namespace tessaro::agendo::contracts {
namespace {

using testing::ModuleFixture;
using testing::Row;

// Written out here and not taken from kTableStart in contract_html.h, so a change to that constant
// makes these comparisons fail.
constexpr std::string_view kStart = "<table border=\"1\" width=\"100%\" >";

// Each opening must stop right after the quote of bgcolor, because the helper goes on with the
// colour value and its closing quote. The pair of the 5% opening and "Nummer" thus gives one
// yellow, centred cell with the caption Nummer. Captions go in unescaped.
std::string header(std::initializer_list<std::pair<std::string_view, std::string_view>> cells) {
  std::string html = "<tr>";
  for (const auto& [opening, caption] : cells)
    html += std::string(opening) + "#FFFF00\" align=\"center\">" + std::string(caption) + "</td>";
  return html + "</tr>";
}

// The tables of a page text, each ending with "</table>".
std::vector<std::string> tables_of(const std::string& html) {
  std::vector<std::string> tables;
  std::size_t start = 0;
  // The closing tag has 8 characters, so end + 8 is the first position behind it. It bounds the
  // piece just cut and is also where the next search starts.
  for (std::size_t end; (end = html.find("</table>", start)) != std::string::npos; start = end + 8)
    tables.push_back(html.substr(start, end + 8 - start));
  // Text behind the last closing tag becomes one more element. A form with anything after its
  // sixth table therefore fails the size checks, a message without a table comes back as a single
  // element, and an empty text gives an empty vector.
  if (start != html.size()) tables.push_back(html.substr(start));
  return tables;
}

// An empty label still produces its cell. The callers pass five labels, which at 20% each fill the
// row, so a label keeps its column even when its neighbours have none.
std::string label_cells(std::initializer_list<std::string_view> labels) {
  std::string html = "<tr>";
  for (const std::string_view label : labels)
    html += "<td width=\"20%\" bgcolor=\"#FFFF00\" align=\"center\">" + std::string(label) + "</td>";
  return html + "</tr>";
}

// The value goes in as given, without escaping, so this helper fits only values free of quotes and
// angle brackets. The ones passed here are "4", "Hund" and "50000".
std::string risk_input(std::string_view value, std::string_view name) {
  return "<td align=\"center\"><input type=\"input\" size=10 value=\"" + std::string(value) + "\" name=\"" +
         std::string(name) + "\"></td>";
}

// One record per pair of Gesell and Sparte. Company 12 has three lines, each with its own company
// name and its own risk labels, which shows from which record a name or label was taken. Company
// 15 has no risk labels at all, and its name contains angle brackets that have to be escaped.
const std::vector<Row> kCompanies = {
    {{"Gesell", "12"},
     {"Sparte", "1"},
     {"GesellName", "Allianz"},
     {"SparteName", "Hausrat"},
     {"RisikoFeld2", "Fläche"}},
    {{"Gesell", "12"},
     {"Sparte", "4"},
     {"GesellName", "Allianz Haft"},
     {"SparteName", "Haftpflicht"},
     {"RisikoFeld1", "Personen"},
     {"RisikoFeld3", "Tiere"}},
    {{"Gesell", "12"},
     {"Sparte", "7"},
     {"GesellName", "Allianz Leben"},
     {"SparteName", "Leben"},
     {"RisikoFeld12", "Summe"}},
    {{"Gesell", "15"}, {"Sparte", "2"}, {"GesellName", "Gothaer <AG>"}, {"SparteName", "KFZ"}},
};

// A stored, active contract of address 42; only its number, company and line vary. Risk values 1,
// 3 and 12 are set whatever the line is, so which of them appear in the form depends on the labels
// of the line record and not on the contract. Fremd and Endet are left out, and the form is
// expected to show their boxes unticked.
Row contract(std::string number, std::string company, std::string line) {
  return {{"LftNr", "42"},
          {"VertNr", std::move(number)},
          {"Gesell", std::move(company)},
          {"Sparte", std::move(line)},
          {"Beginn", "01.01.2026"},
          {"Ablauf", "01.01.2027"},
          {"Scheinnr", "HR 77"},
          {"Objekt", "Haus \"Am See\""},
          {"Wert", "100000"},
          {"Deckung", "Voll"},
          {"Beitrag", "1234,5"},
          {"Vorbeitrag", "1000"},
          {"Kuendig", "3"},
          {"HaftMonat", "0"},
          {"Zahlweise", "12"},
          {"Mitarbeiter", "2"},
          {"Mitanderer", "0"},
          {"Risiken", "keine"},
          {"RisikoFeld1", "4"},
          {"RisikoFeld3", "Hund"},
          {"RisikoFeld12", "50000"},
          {"Gewerbe", "True"},
          {"Inkasso", "False"},
          {"Antrag", "True"},
          {"Aktiv", "True"}};
}

// GoogleTest builds a new object of this class for each test, so table contents and state set by
// one test do not reach the next.
class ContractDetails : public ::testing::Test {
 protected:
  ContractDetails() { testing::set_up_office(fixture); }
  // Renders the form for a contract of address 42. The address has to be shown first: it opens the
  // address table and moves it to the record that the form compares with the current number.
  // show_address throws if a test has replaced the addresses without keeping 42. Can be called
  // repeatedly within one test.
  std::vector<std::string> details_of(std::int64_t number) {
    testing::show_address(fixture, 42);
    fixture.state().ContractNumber = number;
    return tables_of(contract_details(fixture.ctx()));
  }
  ModuleFixture fixture;
};

TEST_F(ContractDetails, EachTableByteForByte) {
  fixture.companies(kCompanies);
  fixture.contracts({contract("3", "12", "4"), contract("5", "15", "2")});
  const std::vector<std::string> tables = details_of(3);
  ASSERT_EQ(tables.size(), 6u);

  EXPECT_EQ(tables[0], std::string(kStart) +
                           header({{"<td width=\"5%\" bgcolor=\"", "Nummer"},
                                   {"<td width=\"25%\" bgcolor=\"", "Gesellschaft"},
                                   {"<td width=\"25%\" bgcolor=\"", "Sparte"},
                                   {"<td width=\"10%\" bgcolor=\"", "Beginn"},
                                   {"<td width=\"10%\" bgcolor=\"", "Ablauf"},
                                   {"<td width=\"20%\" bgcolor=\"", "Schein-Nr"}}) +
                           "<tr><td><input type=\"text\" size=3 value=\"3\" name=\"VertNr\" readonly=readonly></td>"
                           "<td><select size=\"1\" name=\"Gesell\" onchange=sparte_aktualisiern()>"
                           "<option value=\"12\" selected>Allianz</option><option value=\"15\">" +
                           escape_html("Gothaer <AG>") +
                           "</option></select></td>"
                           "<td><select size=\"1\" name=\"Sparte\" onchange=sparte_aktualisiern()>"
                           "<option value=\"1\">Hausrat</option><option value=\"4\" selected>Haftpflicht</option>"
                           "<option value=\"7\">Leben</option></select></td>"
                           "<td><input type=\"text\" size=10 value=\"01.01.2026\" name=\"Beginn\"></td>"
                           "<td><input type=\"text\" size=10 value=\"01.01.2027\" name=\"Ablauf\"></td>"
                           "<td><input type=\"text\" size=20 value=\"" +
                           escape_attribute("HR 77") + "\" name=\"Scheinnr\"></td></tr></table>");

  // The stored text contains double quotes, which would end the value attribute early if they were
  // not escaped.
  EXPECT_EQ(tables[1], std::string(kStart) + header({{"<td width=\"10%\" bgcolor=\"", "Objekt"}}) +
                           "<tr><td><input type=\"text\" size=\"100%\" value=\"" + escape_attribute("Haus \"Am See\"") +
                           "\" name=\"Objekt\"></td></tr></table>");

  // The comparison covers every blank, including the two before bgcolor in the net premium cell.
  // The previous year's premium is stored here as Vorbeitrag, but its input is named VorBeitrag.
  // Premiums appear as stored, "1234,5", whereas the contract list formats them as currency.
  EXPECT_EQ(tables[2], std::string(kStart) +
                           header({{"<td width=\"20%\" bgcolor=\"", "Wert"},
                                   {"<td width=\"20%\" bgcolor=\"", "Deckung"},
                                   {"<td width=\"15%\"  bgcolor=\"", "Jahres-Beitrag (Netto)"},
                                   {"<td width=\"15%\" bgcolor=\"", "Jahres-Beitrag (Vorjahr)"},
                                   {"<td width=\"5%\" bgcolor=\"", "Kündigung"},
                                   {"<td width=\"5%\" bgcolor=\"", "Mitarb.-Haft."},
                                   {"<td width=\"20%\" bgcolor=\"", "Zahlweise"}}) +
                           "<tr><td><input type=\"text\" size=15 value=\"100000\" name=\"Wert\"></td>"
                           "<td><input type=\"text\" size=15 value=\"Voll\" name=\"Deckung\"></td>"
                           "<td><input type=\"text\" size=8 value=\"1234,5\" name=\"Beitrag\"></td>"
                           "<td><input type=\"text\" size=8 value=\"1000\" name=\"VorBeitrag\"></td>"
                           "<td><input type=\"text\" size=2 value=\"3\" name=\"Kuendig\"></td>"
                           "<td><input type=\"text\" size=2 value=\"0\" name=\"HaftMonat\"></td>"
                           "<td><select size=\"1\" name=\"Zahlweise\"><option value=\"12\" selected>jährlich</option>"
                           "<option value=\"6\">halbjährlich</option><option value=\"3\">viereljährlich</option>"
                           "<option value=\"1\">monatlich</option></select></td></tr></table>");

  // Both boxes list the employees by number and name. The second one also offers 0 ahead of them,
  // so a contract without a second employee, as here, has an option to mark.
  EXPECT_EQ(tables[3], std::string(kStart) +
                           header({{"<td width=\"20%\" bgcolor=\"", "Mitarbeiter 1"},
                                   {"<td width=\"20%\" bgcolor=\"", "Mitarbeiter 2"},
                                   {"<td width=\"60%\" bgcolor=\"", "Risiken/Bemerkung"}}) +
                           "<tr><td><select size=\"1\" name=\"Mitarbeiter\"><option value=\"1\">meier</option>"
                           "<option value=\"2\" selected>schulz</option></select></td>"
                           "<td><select size=\"1\" name=\"Mitanderer\"><option value=\"0\" selected>0</option>"
                           "<option value=\"1\">meier</option>"
                           "<option value=\"2\">schulz</option></select></td>"
                           "<td><input type=\"text\" size=\"50\" value=\"keine\" name=\"Risiken\"></td></tr></table>");

  // Each box posts "True" when ticked. Gewerbe, Antrag and Aktiv are stored as True, Inkasso as
  // False, and Fremd and Endet are missing from the row; the last three all come out unticked.
  EXPECT_EQ(tables[4],
            std::string(kStart) +
                header({{"<td width=\"15%\" bgcolor=\"", "Gewerbe"},
                        {"<td width=\"15%\" bgcolor=\"", "Inkasso"},
                        {"<td width=\"15%\" bgcolor=\"", "Antrag?"},
                        {"<td width=\"15%\" bgcolor=\"", "Fremdvertrag?"},
                        {"<td width=\"15%\" bgcolor=\"", "Endet?"},
                        {"<td width=\"25%\" bgcolor=\"", "Aktiv?"}}) +
                "<tr><td align=\"center\"><input type=\"checkbox\" name=\"Gewerbe\" value=\"True\" checked></td>"
                "<td align=\"center\"><input type=\"checkbox\" name=\"Inkasso\" value=\"True\" ></td>"
                "<td align=\"center\"><input type=\"checkbox\" name=\"Antrag\" value=\"True\" checked></td>"
                "<td align=\"center\"><input type=\"checkbox\" name=\"Fremd\" value=\"True\" ></td>"
                "<td align=\"center\"><input type=\"checkbox\" name=\"Endet\" value=\"True\" ></td>"
                "<td align=\"center\"><input type=\"checkbox\" name=\"Aktiv\" value=\"True\" checked></td>"
                "</tr></table>");

  // Labels of the line record (12, 4), not of the company's first or last line.
  EXPECT_EQ(tables[5], std::string(kStart) + label_cells({"Personen", "", "Tiere", "", ""}) + "<tr>" +
                           risk_input("4", "RisikoFeld1") + risk_input("Hund", "RisikoFeld3") + "</tr></table>");

  // The employee table was walked to its end.
  EXPECT_TRUE(fixture.tables().Table1.eof());
  // Rendering must close the contract table again, as the contract list does.
  EXPECT_FALSE(fixture.tables().Table5.active());
  EXPECT_FALSE(fixture.tables().Table6.active());
  // The filter names the company alone and not the line. It stays readable after the table has
  // been closed.
  EXPECT_EQ(fixture.tables().Table6.filter(), "Gesell = 12");
}

// The fields are laid out in groups of five, and a group appears only if one of its labels is set.
// RisikoFeld12 is the second field of the group 11 to 15, so "Summe" stands in the second of five
// label cells and the groups before it are left out. The input row has cells for labelled fields
// only.
TEST_F(ContractDetails, RiskGroupsOnlyWhereALabelExists) {
  fixture.companies(kCompanies);
  // One contract for each situation: labels in the first group, a label in the third group, a line
  // record without labels, and a line that company 12 does not have.
  fixture.contracts(
      {contract("1", "12", "4"), contract("2", "12", "7"), contract("3", "15", "2"), contract("4", "12", "9")});
  struct Case {
    std::int64_t contract;
    std::string risk_table;
  };
  const Case kCases[] = {
      {1, std::string(kStart) + label_cells({"Personen", "", "Tiere", "", ""}) + "<tr>" +
              risk_input("4", "RisikoFeld1") + risk_input("Hund", "RisikoFeld3") + "</tr></table>"},
      {2, std::string(kStart) + label_cells({"", "Summe", "", "", ""}) + "<tr>" + risk_input("50000", "RisikoFeld12") +
              "</tr></table>"},
      {3, std::string(kStart) + "</table>"},
      {4, std::string(kStart) + "</table>"},  // no line record (12, 9)
  };
  // The contracts are rendered one after another on the same tables, so a filter or position left
  // over from one form would show up in the next. The contract number is printed on a mismatch to
  // tell the cases apart.
  for (const Case& c : kCases) {
    const auto tables = details_of(c.contract);
    ASSERT_EQ(tables.size(), 6u);
    EXPECT_EQ(tables[5], c.risk_table) << c.contract;
  }
}

// The marked option depends on the stored mode alone. Modes "1" and "12" must not be confused,
// although one is the beginning of the other.
TEST_F(ContractDetails, PaymentModeMarksOnlyAKnownMode) {
  fixture.companies(kCompanies);
  struct Case {
    const char* mode;
    const char* options;
  };
  constexpr Case kCases[] = {
      {"12",
       "<option value=\"12\" selected>jährlich</option><option value=\"6\">halbjährlich</option>"
       "<option value=\"3\">viereljährlich</option><option value=\"1\">monatlich</option>"},
      {"1",
       "<option value=\"12\">jährlich</option><option value=\"6\">halbjährlich</option>"
       "<option value=\"3\">viereljährlich</option><option value=\"1\" selected>monatlich</option>"},
      // A mode the box does not list is offered and marked as stored, so that the form posts it
      // back unchanged.
      {"2",
       "<option value=\"2\" selected>2</option>"
       "<option value=\"12\">jährlich</option><option value=\"6\">halbjährlich</option>"
       "<option value=\"3\">viereljährlich</option><option value=\"1\">monatlich</option>"},
  };
  // Each pass loads the contract table with a single row that differs only in its mode, then
  // renders contract 1 from it.
  for (const Case& c : kCases) {
    Row row = contract("1", "12", "4");
    row["Zahlweise"] = c.mode;
    fixture.contracts({row});
    const auto tables = details_of(1);
    ASSERT_EQ(tables.size(), 6u);
    // The search text runs from the opening of the select to its end, so an additional, missing or
    // reordered option makes it fail, not just a wrong mark.
    EXPECT_NE(tables[2].find(std::string("<select size=\"1\" name=\"Zahlweise\">") + c.options + "</select>"),
              std::string::npos)
        << c.mode;
  }
}

TEST_F(ContractDetails, ContractOutsideTheSelectionShowsAnEmptyForm) {
  fixture.companies(kCompanies);
  Row inactive = contract("2", "12", "4");
  inactive["Aktiv"] = "False";
  fixture.contracts({contract("1", "12", "4"), inactive});
  // No contract has the number 99. The form still comes with all six tables, but without values.
  for (const std::int64_t number : {99}) {
    const auto tables = details_of(number);
    ASSERT_EQ(tables.size(), 6u);
    EXPECT_NE(tables[0].find("value=\"\" name=\"VertNr\""), std::string::npos);
    // Every box marks an empty first option: posted back, empty values change nothing.
    constexpr std::string_view kEmptyOption = "<option value=\"\" selected></option>";
    // The companies are still offered behind the empty option, starting with 12, so one can be
    // chosen.
    EXPECT_NE(tables[0].find(std::string("onchange=sparte_aktualisiern()>") + std::string(kEmptyOption) +
                             "<option value=\"12\">"),
              std::string::npos);
    // Without a company there are no lines to offer, so the empty option is the only one in this
    // box.
    EXPECT_NE(tables[0].find(std::string("<select size=\"1\" name=\"Sparte\" onchange=sparte_aktualisiern()>") +
                             std::string(kEmptyOption) + "</select>"),
              std::string::npos);
    EXPECT_NE(tables[2].find(std::string("name=\"Zahlweise\">") + std::string(kEmptyOption)), std::string::npos);
    EXPECT_NE(tables[3].find(std::string("name=\"Mitarbeiter\">") + std::string(kEmptyOption)), std::string::npos);
    EXPECT_NE(tables[3].find(std::string("name=\"Mitanderer\">") + std::string(kEmptyOption)), std::string::npos);
    EXPECT_EQ(tables[4].find("checked"), std::string::npos);
    // No line record means no risk labels, which leaves the table without rows.
    EXPECT_EQ(tables[5], std::string(kStart) + "</table>");
  }
}

// A contract of an inactive address, and an inactive contract reached from an older page, show
// as stored behind a disabled fieldset, with a line saying why, also after a refused save; the
// contract's number goes with the page so that its buttons are answered with that line.
TEST_F(ContractDetails, InactiveContractsAndAddressesShowReadOnly) {
  fixture.companies(kCompanies);
  Row ended = contract("2", "12", "4");
  ended["Aktiv"] = "False";
  ended["Objekt"] = "Altes Haus";
  // Contract numbers repeat between addresses: this is contract 1 of address 60, beside contract 1
  // of address 42. Its object "Scheune" proves that the record was chosen by address as well as by
  // number.
  Row other = contract("1", "12", "4");
  other["LftNr"] = "60";
  other["Objekt"] = "Scheune";
  // Replaces the addresses of set_up_office. Address 42 must remain among them, because details_of
  // at the end of the test relies on it.
  fixture.addresses({{{"LftNr", "42"}, {"KundenNr", "7"}, {"Aktiv", "True"}},
                     {{"LftNr", "60"}, {"KundenNr", "8"}, {"Aktiv", "False"}}});
  fixture.contracts({contract("1", "12", "4"), ended, other});
  struct Case {
    std::int64_t address;
    std::int64_t contract;
    const char* object;
    const char* says;
  };
  const Case cases[] = {
      {42, 2, "Altes Haus", "Der Vertrag 2 ist nicht aktiv: er kann hier nur angesehen, nicht geändert werden."},
      {60, 1, "Scheune",
       "Die Adresse 60 ist nicht aktiv: ihre Verträge können hier nur angesehen, nicht geändert werden."},
  };
  for (const bool refused : {false, true}) {
    // In the second round a refused save with the typed object "getippt" is pending. The
    // expectations below stay the same, so the stored object must be shown and not the typed one.
    if (refused) fixture.state().Refused = RefusedSave{{{"VertNr", "nicht aktiv"}}, {{"Objekt", "getippt"}}};
    for (const Case& c : cases) {
      testing::show_address(fixture, c.address);
      fixture.state().ContractNumber = c.contract;
      const std::string html = contract_details(fixture.ctx());
      // Checking the very beginning of the text makes sure that nothing precedes the message and
      // that the fieldset encloses the form from its first table on.
      EXPECT_TRUE(html.starts_with("<div class=\"refusal\" role=\"status\"><p>" + std::string(c.says) +
                                   "</p></div><fieldset disabled>" + std::string(kStart)))
          << html;
      EXPECT_NE(html.find("value=\"" + std::string(c.object) + "\" name=\"Objekt\""), std::string::npos) << html;
      // Browsers do not submit the controls of a disabled fieldset. The hidden contract number
      // therefore has to stand behind its closing tag, or the buttons would post no number.
      EXPECT_TRUE(html.ends_with("</table></fieldset><input type=\"hidden\" name=\"VertNr\" value=\"" +
                                 std::to_string(c.contract) + "\">"))
          << html;
    }
  }
  // An active contract of an active address is the form itself.
  fixture.state().Refused.reset();
  // With the refused save cleared, six tables and a text that begins with the first of them mean
  // that there is neither a message in front nor a hidden field behind.
  const auto tables = details_of(1);
  ASSERT_EQ(tables.size(), 6u);
  EXPECT_TRUE(tables[0].starts_with(std::string(kStart)));
}

// The text fields' sizes for the page's script, which gives the inputs their maxlength.
TEST_F(ContractDetails, FieldLengthsOfTheTextFields) {
  // No address is shown and no contract number is set: the lengths do not depend on the current
  // contract.
  fixture.contracts({contract("1", "12", "4")});
  const std::string lengths = field_lengths(fixture.ctx());
  // The list consists of name=length pairs separated by blanks. The blank at the end of the
  // expected text matters: without it, a length such as 200 for RisikoFeld1 would pass too.
  EXPECT_TRUE(lengths.starts_with("Scheinnr=20 Objekt=80 Wert=20 Deckung=20 Risiken=100 RisikoFeld1=20 ")) << lengths;
  EXPECT_TRUE(lengths.ends_with(" RisikoFeld15=20")) << lengths;
}

TEST_F(ContractDetails, ValuesFromTheTablesAreEscaped) {
  std::vector<Row> companies = kCompanies;
  companies[1]["RisikoFeld1"] = "<script>";
  fixture.companies(companies);
  Row row = contract("1", "12", "4");
  row["Risiken"] = "\"><script>x</script>";
  row["RisikoFeld1"] = "a\" onfocus=x";
  fixture.contracts({row});
  testing::show_address(fixture, 42);
  fixture.state().ContractNumber = 1;
  const std::string html = contract_details(fixture.ctx());
  // Covers both the label and the remark. The form has no script element of its own, so a hit
  // could come only from table values.
  EXPECT_EQ(html.find("<script>"), std::string::npos) << html;
  // The quote is escaped, so the attribute text stays inside the quoted value.
  EXPECT_NE(html.find("value=\"a&quot; onfocus=x\" name=\"RisikoFeld1\""), std::string::npos) << html;
  // The name "Gothaer <AG>" reaches the page through the company box, although the contract
  // belongs to company 12.
  EXPECT_EQ(html.find("<AG>"), std::string::npos) << html;
  // The escaped remark must be present, which rules out that the value was simply dropped.
  EXPECT_NE(html.find(escape_attribute("\"><script>x</script>")), std::string::npos);
}

TEST_F(ContractDetails, MessagesAndEmptyText) {
  fixture.contracts({contract("1", "12", "4")});
  fixture.state().ContractNumber = 1;
  EXPECT_EQ(contract_details(fixture.ctx()), "");  // no current address
  EXPECT_FALSE(fixture.tables().Table5.active());

  // Address 50 has the customer number 0, so the form stops at the message before any contract is
  // read.
  testing::show_address(fixture, 50);
  EXPECT_EQ(contract_details(fixture.ctx()),
            "Es ist noch keine Kundenummer vergeben! Nur bei Kunden können Verträge eingegeben werden.<br>");

  testing::show_address(fixture, 42);  // gesell.db is missing
  // The error caused by the missing table is caught around the whole form, so the message replaces
  // everything and no half-built form appears.
  EXPECT_EQ(contract_details(fixture.ctx()), "Keine Vertragsdaten vorhanden!!<br>");
}

// After a refused save the form shows what was posted, not what is stored: the inputs, the
// marked options (also a value no box lists) and the ticked boxes.
TEST_F(ContractDetails, RefusedSaveShowsThePostedValues) {
  fixture.companies(kCompanies);
  fixture.contracts({contract("1", "12", "4")});
  fixture.state().Refused = RefusedSave{{{"Objekt", "„Objekt“ ist zu lang."}},
                                        {{"VertNr", "1"},
                                         {"Gesell", "12"},
                                         {"Sparte", "7"},
                                         {"Objekt", std::string(81, 'o')},
                                         {"Beitrag", "1.500"},
                                         {"Zahlweise", "2"},
                                         {"Mitarbeiter", "1"},
                                         {"Mitanderer", "9"},
                                         {"RisikoFeld12", "60.000"},
                                         {"Inkasso", "True"},
                                         {"Aktiv", "True"}}};
  const auto tables = details_of(1);
  ASSERT_EQ(tables.size(), 6u);
  EXPECT_NE(tables[0].find("<option value=\"7\" selected>Leben</option>"), std::string::npos) << tables[0];
  EXPECT_NE(tables[1].find("value=\"" + std::string(81, 'o') + "\" name=\"Objekt\""), std::string::npos);
  EXPECT_NE(tables[2].find("value=\"1.500\" name=\"Beitrag\""), std::string::npos);
  // Neither mode 2 nor employee 9 below is offered by its box. Each is added as the first option
  // and marked, with the value itself as caption.
  EXPECT_NE(tables[2].find("name=\"Zahlweise\"><option value=\"2\" selected>2</option>"), std::string::npos);
  EXPECT_NE(tables[3].find("<option value=\"1\" selected>meier</option>"), std::string::npos) << tables[3];
  EXPECT_NE(tables[3].find("name=\"Mitanderer\"><option value=\"9\" selected>9</option>"), std::string::npos);
  EXPECT_NE(tables[4].find("name=\"Inkasso\" value=\"True\" checked"), std::string::npos);
  // Gewerbe is stored as True but was not posted. Browsers leave unticked boxes out of a post, so
  // a missing name has to count as unticked and must not fall back to the stored value.
  EXPECT_EQ(tables[4].find("name=\"Gewerbe\" value=\"True\" checked"), std::string::npos);
  EXPECT_NE(tables[5].find("value=\"60.000\" name=\"RisikoFeld12\""), std::string::npos) << tables[5];
}

}  // namespace
}  // namespace tessaro::agendo::contracts
