// Saves through the real agendo, run as the web server runs it, with the installation's
// templates over a copy of the demo office (code page 1252): what each save stores (read back
// with `pdxtool dump`), its journal rows and its answer. A refused save stores nothing at all; an
// accepted one loses nothing the code page can hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/cgi_run.h"
#include "tests/support/form_post.h"
#include "tests/support/office.h"
#include "tests/support/program_run.h"
#include "tests/support/table_dump.h"

namespace tessaro_test {
namespace {

constexpr std::string_view kLogin = "Benutzer=DEMO&Password=GAST";

int this_year() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

struct SaveCase {
  std::string name;
  std::string path;                                         // "/aendern" or "/neuertermin"
  std::vector<FormField> fields;                            // besides login and button
  int status;                                               // 200 stored, 422 refused
  std::vector<std::pair<std::string, std::string>> stored;  // field -> value of the new row
  std::string says = {};                                    // a text the answer holds
};

std::vector<SaveCase> save_cases() {
  const std::string year = std::to_string(this_year());
  const std::string forty(40, 'M');
  const std::string umlauts_forty = std::string("Äöü") + std::string(37, 'x');
  const std::string long_web = "www.überlange-domäne-" + std::string(52, 'w') + ".de";  // 76 + "http://" = 83
  const std::string fitting_web = "www.domäne-" + std::string(59, 'w') + ".de";         // 73 + "http://" = 80
  return {
      // Addresses (new, LftNr 0).
      {"Ł ı ś ź in names and town",
       "/aendern",
       {{"Name", "Yılmaz"}, {"Vorname", "Łukasz"}, {"Stadt", "Łódź"}, {"Anschrift1", "ul. Świętej Źródła 5"}},
       200,
       {{"Name", "Yilmaz"}, {"Vorname", "Lukasz"}, {"Stadt", "Lódz"}, {"Anschrift1", "ul. Swietej Zródla 5"}}},
      {"„typographic quotes“ – kept (1252 has them)",
       "/aendern",
       {{"Name", "„Müller“ – Söhne…"}, {"Vorname", "Jörg"}},
       200,
       {{"Name", "„Müller“ – Söhne…"}, {"Vorname", "Jörg"}}},
      {"emoji in the first name",
       "/aendern",
       {{"Name", "Sommer"}, {"Vorname", "Anna 😀"}},
       422,
       {},
       "„Vorname“ enthält das Zeichen „😀“"},
      {"CJK in the town", "/aendern", {{"Name", "Tanaka"}, {"Stadt", "東京"}}, 422, {}, "„Stadt“ enthält die Zeichen"},
      {"name of 40 characters", "/aendern", {{"Name", forty}}, 200, {{"Name", forty}}},
      {"name of 40 characters with umlauts", "/aendern", {{"Name", umlauts_forty}}, 200, {{"Name", umlauts_forty}}},
      {"name of 41 characters",
       "/aendern",
       {{"Name", forty + "X"}},
       422,
       {},
       "„Name“ ist zu lang: 41 Zeichen, erlaubt sind höchstens 40."},
      {"over-long web address with umlauts",
       "/aendern",
       {{"Name", "Webmann"}, {"Internet", long_web}},
       422,
       {},
       "„Internet“ ist zu lang: mit dem vorangestellten „http://“ 83 Zeichen"},
      {"web address that fits with its scheme",
       "/aendern",
       {{"Name", "Webfrau"}, {"Internet", fitting_web}},
       200,
       {{"Internet", "http://" + fitting_web}}},
      {"birthday 15.12.26",
       "/aendern",
       {{"Name", "Geburtstag"}, {"Gebtag", "15.12.26"}},
       200,
       {{"Gebtag", "2026-12-15"}}},
      // Appointments of DEMO (employee 1) with address 1.
      {"appointment text with Ł and „quotes“",
       "/neuertermin",
       {{"Datum", "15.12." + year}, {"Zeit", "08:00"}, {"Termin", "Rückruf Łukasz „dringend“ – bitte…"}},
       200,
       {{"Termin", "Rückruf Lukasz „dringend“ – bitte…"}, {"Zeit", "08:00:00"}}},
      {"appointment on 15.12. at 9:5",
       "/neuertermin",
       {{"Datum", "15.12."}, {"Zeit", "9:5"}, {"Termin", "kurz"}},
       200,
       {{"Datum", year + "-12-15"}, {"Zeit", "09:05:00"}}},
      {"appointment on 15.12.26 at 9:05:3",
       "/neuertermin",
       {{"Datum", "15.12.26"}, {"Zeit", "9:05:3"}, {"Zeitbis", " 10:5 "}, {"Termin", "kurz"}},
       200,
       {{"Datum", "2026-12-15"}, {"Zeit", "09:05:03"}, {"Zeitbis", "10:05:00"}}},
      {"appointment text with an emoji",
       "/neuertermin",
       {{"Datum", "15.12.26"}, {"Zeit", "11:00"}, {"Termin", "Kaffee ☕ mit Kunde"}},
       422,
       {},
       "„Termin“ enthält das Zeichen „☕“"},
      {"appointment text of 121 characters",
       "/neuertermin",
       {{"Datum", "15.12.26"}, {"Zeit", "11:30"}, {"Termin", std::string(121, 't')}},
       422,
       {},
       "„Termin“ ist zu lang: 121 Zeichen"},
  };
}

std::string body_of(const SaveCase& c) {
  std::vector<FormField> fields = {{"Anfrage", "Speichern"}, {"LftNr", c.path == "/aendern" ? "0" : "1"}};
  if (c.path == "/neuertermin") fields.emplace_back("KundenNr", "1");
  fields.insert(fields.end(), c.fields.begin(), c.fields.end());
  return std::string(kLogin) + "&" + url_encoded(fields);
}

TEST(Saves, EachTextIsStoredInItsBestFitOrTheWholeSaveIsRefused) {
  Office office("saves");
  std::printf("%-46s | %-6s | %-10s | %s\n", "case", "status", "journal", "stored");
  for (const SaveCase& c : save_cases()) {
    SCOPED_TRACE(c.name);
    const auto before = office.dump_all();
    const ProgramRun run = office.post(c.path, body_of(c));
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(run.sanitizer_report(), "");
    const CgiAnswer answer = parse_cgi_answer(run.output);
    ASSERT_TRUE(answer.well_formed) << run.output.substr(0, 300);
    EXPECT_EQ(answer.status, c.status) << answer.content.substr(0, 2000);
    if (!c.says.empty()) {
      EXPECT_NE(answer.content.find(c.says), std::string::npos) << answer.content;
    }
    const auto after = office.dump_all();

    const std::string table = c.path == "/aendern" ? "Adressen.db" : "Termin.db";
    const auto added = added_rows(before.at(table), after.at(table));
    const auto journal = added_rows(before.at("Webline.db"), after.at("Webline.db"));
    std::string shown;
    if (c.status == 422) {
      // Nothing stored anywhere, and the form again with what was typed.
      EXPECT_EQ(after, before);
      for (const auto& [name, value] : c.fields) {
        (void)name;
        EXPECT_NE(answer.content.find("value=\"" + value + "\""), std::string::npos) << value;
      }
      shown = "nothing (refused)";
    } else {
      ASSERT_EQ(added.size(), 1u);
      for (const auto& [field, value] : c.stored) {
        EXPECT_EQ(added[0].at(field), value) << field;
        shown += field + "=" + added[0].at(field) + " ";
      }
      // Only the saved table and, for an address, its journal row change.
      for (const auto& [name, dump] : after) {
        if (name != table && name != "Webline.db") {
          EXPECT_EQ(dump, before.at(name)) << name;
        }
      }
      if (c.path == "/aendern") {
        ASSERT_EQ(journal.size(), 1u);
        EXPECT_EQ(journal[0].at("LftNr"), added[0].at("LftNr"));
        EXPECT_EQ(journal[0].at("Bezeichnung"), "Adresse");
      }
    }
    if (c.path == "/neuertermin" || c.status == 422) {
      EXPECT_TRUE(journal.empty());
    }
    std::printf("%-46s | %-6d | %-10s | %s\n", c.name.c_str(), answer.status,
                journal.empty() ? "none" : ("+" + std::to_string(journal.size()) + " row").c_str(), shown.c_str());
  }
}

// Every contract form the demo office shows, posted back as a browser posts it (the marked
// options, the ticked boxes, every input), stores exactly what was stored.
TEST(Saves, EveryContractFormPostedBackUneditedChangesNothing) {
  Office office("contracts");
  const std::string contracts_table = std::to_string(office.year()) + "/vertrags.db";
  const auto before = office.dump_all();
  const auto contracts = rows_of_dump(before.at(contracts_table));
  int forms = 0;
  int stored = 0;
  int refused = 0;
  for (const DumpRow& contract : contracts) {
    if (contract.at("Aktiv") != "true") continue;  // the form shows active contracts only
    SCOPED_TRACE("contract " + contract.at("LftNr") + "/" + contract.at("VertNr"));
    const std::string show =
        std::string(kLogin) + "&LftNr=" + contract.at("LftNr") + "&Vertrag=" + contract.at("VertNr");
    const CgiAnswer page = parse_cgi_answer(office.post("/tessaro", show).output);
    ASSERT_EQ(page.status, 200);
    ASSERT_NE(page.content.find("name=\"VertNr\""), std::string::npos) << page.content.substr(0, 3000);
    ++forms;
    const std::string posted = url_encoded(form_fields(page.content, {"Anfrage", "Vertrag speichern"}));
    const CgiAnswer answer = parse_cgi_answer(office.post("/tessaro", posted).output);
    if (answer.status == 200) ++stored;
    else if (answer.status == 422) ++refused;  // an inactive address: refused, nothing stored
    else ADD_FAILURE() << answer.status << " " << answer.content.substr(0, 500);
  }
  const auto after = office.dump_all();
  EXPECT_EQ(after.at(contracts_table), before.at(contracts_table));
  std::printf("contract forms posted back: %d (stored %d, refused %d); vertrags.db %s\n", forms, stored, refused,
              after.at(contracts_table) == before.at(contracts_table) ? "unchanged" : "CHANGED");
  EXPECT_GT(stored, 0);
}

}  // namespace
}  // namespace tessaro_test
