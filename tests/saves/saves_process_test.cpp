// Saves through the real agendo, run as the web server runs it, with the installation's
// templates over a copy of the demo office (code page 1252): what each save stores (read back
// with `pdxtool dump`), its journal rows and its answer. A refused save stores nothing at all; an
// accepted one loses nothing the code page can hold. Values are read as people type them; what
// still cannot be stored as typed is refused in the words of the form, never dropped or guessed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ctime>
#include <future>
#include <iostream>
#include <map>
#include <set>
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
      {"CJK in the town", "/aendern", {{"Name", "Tanaka"}, {"Stadt", "東京"}}, 422, {}, "„Ort“ enthält die Zeichen"},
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
      {"birthday 3.4.62 (never in the future)",
       "/aendern",
       {{"Name", "Geburtstag"}, {"Gebtag", "3.4.62"}},
       200,
       {{"Gebtag", "1962-04-03"}}},
      {"birthday 31.02.1980",
       "/aendern",
       {{"Name", "Geburtstag"}, {"Gebtag", "31.02.1980"}},
       422,
       {},
       "„Geburtstag“: „31.02.1980“ ist kein gültiges Datum"},
      {"birthday 29.02.2027", "/aendern", {{"Name", "Geburtstag"}, {"Gebtag", "29.02.2027"}}, 422, {}, "„Geburtstag“"},
      {"birthday 1.1.10000", "/aendern", {{"Name", "Geburtstag"}, {"Gebtag", "1.1.10000"}}, 422, {}, "„Geburtstag“"},
      {"NUL in the name", "/aendern", {{"Name", std::string("Nu\0ll", 5)}}, 422, {}, "„Name“ enthält ein Nullzeichen"},
      {"town of 31 characters is the form's Ort",
       "/aendern",
       {{"Name", "Ortlos"}, {"Stadt", std::string(31, 'o')}},
       422,
       {},
       "„Ort“ ist zu lang: 31 Zeichen, erlaubt sind höchstens 30."},
      {"phone of 16 characters is the form's Telefon",
       "/aendern",
       {{"Name", "Fernsprecher"}, {"Telefon1", std::string(16, '1')}},
       422,
       {},
       "„Telefon“ ist zu lang: 16 Zeichen"},
      {"ĳ fitted as ij makes 39 characters 41",
       "/aendern",
       {{"Name", "Dĳkstra"}, {"Anschrift1", "Ĳsselmeerweg ĳ " + std::string(24, 'x')}},
       422,
       {},
       "„Anschrift“ ist zu lang: 39 Zeichen, gespeichert 41, weil „Ĳ“ als „IJ“, „ĳ“ als „ij“ gespeichert werden, "
       "erlaubt sind höchstens 40."},
      {"emoji with its invisible variation selector",
       "/aendern",
       {{"Name", "Kaffee"}, {"Vorname", "Bohne ☕\xEF\xB8\x8F"}},
       422,
       {},
       "„Vorname“ enthält das Zeichen „☕“, das hier nicht gespeichert werden kann."},
      {"salutation and country the lists lack",
       "/aendern",
       {{"Name", "Vries"}, {"Anrede", "Prof."}, {"Land", "NL"}},
       200,
       {{"Anrede", "Prof."}, {"Land", "NL"}}},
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
      // Times and dates as people type them; what stays unreadable is refused, never guessed.
      {"appointment at 9.30", "/neuertermin", {{"Datum", "22.12.2026"}, {"Zeit", "9.30"}}, 200, {{"Zeit", "09:30:00"}}},
      {"appointment at 10.30 Uhr",
       "/neuertermin",
       {{"Datum", "22.12.2026"}, {"Zeit", "10.30 Uhr"}, {"Zeitbis", "11 Uhr"}},
       200,
       {{"Zeit", "10:30:00"}, {"Zeitbis", "11:00:00"}}},
      {"appointment at 9", "/neuertermin", {{"Datum", "23.12.2026"}, {"Zeit", "9"}}, 200, {{"Zeit", "09:00:00"}}},
      {"appointment at 930", "/neuertermin", {{"Datum", "24.12.2026"}, {"Zeit", "930"}}, 200, {{"Zeit", "09:30:00"}}},
      {"appointment on 2026-12-22 (a phone's picker)",
       "/neuertermin",
       {{"Datum", "2026-12-22"}, {"Zeit", "13:00"}},
       200,
       {{"Datum", "2026-12-22"}, {"Zeit", "13:00:00"}}},
      {"appointment at 25:00",
       "/neuertermin",
       {{"Datum", "22.12.2026"}, {"Zeit", "25:00"}},
       422,
       {},
       "„Von“: „25:00“ ist keine gültige Uhrzeit"},
      {"appointment at 0:60", "/neuertermin", {{"Datum", "22.12.2026"}, {"Zeit", "0:60"}}, 422, {}, "„Von“: „0:60“"},
      {"appointment on 32.12.2026",
       "/neuertermin",
       {{"Datum", "32.12.2026"}, {"Zeit", "14:00"}},
       422,
       {},
       "„Datum“: „32.12.2026“ ist kein gültiges Datum"},
      {"appointment for address abc",
       "/neuertermin",
       {{"Datum", "22.12.2026"}, {"Zeit", "15:00"}, {"KundenNr", "abc"}},
       422,
       {},
       "„Adress-Nr.“: „abc“ ist keine ganze Zahl."},
      {"appointment for address 0 (the plan's new appointment)",
       "/neuertermin",
       {{"Datum", "22.12.2026"}, {"Zeit", "15:00"}, {"KundenNr", "0"}},
       422,
       {},
       "„Adress-Nr.“ fehlt"},
      {"appointment for an address that does not exist",
       "/neuertermin",
       {{"Datum", "22.12.2026"}, {"Zeit", "15:00"}, {"KundenNr", "99999"}},
       422,
       {},
       "Eine Adresse mit der Nummer 99999 gibt es nicht."},
      {"appointment text with a NUL",
       "/neuertermin",
       {{"Datum", "22.12.2026"}, {"Zeit", "16:00"}, {"Termin", std::string("An\0ruf", 6)}},
       422,
       {},
       "„Termin“ enthält ein Nullzeichen"},
  };
}

bool names(const std::vector<FormField>& fields, std::string_view name) {
  return std::any_of(fields.begin(), fields.end(), [&](const FormField& f) { return f.first == name; });
}

std::string body_of(const SaveCase& c) {
  std::vector<FormField> fields = {{"Anfrage", "Speichern"}, {"LftNr", c.path == "/aendern" ? "0" : "1"}};
  if (c.path == "/neuertermin" && !names(c.fields, "KundenNr")) fields.emplace_back("KundenNr", "1");
  fields.insert(fields.end(), c.fields.begin(), c.fields.end());
  return std::string(kLogin) + "&" + url_encoded(fields);
}

// The bytes of every file of the data folder by relative path, lock files aside (they hold no
// data): what a refused save must leave exactly as it was, read faster than dumps of every table.
std::map<std::string, std::string> files_of(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.path().extension() == ".lck") continue;
    files[std::filesystem::relative(entry.path(), folder).string()] = read_file(entry.path());
  }
  return files;
}

// The files of one table ("Adressen.db", "Adressen.px", "Adressen.xg0" ...).
bool of_table(const std::string& file, std::string_view table) {
  const std::string_view stem = table.substr(0, table.find('.'));
  return file.starts_with(stem) && file.size() > stem.size() && file[stem.size()] == '.';
}

TEST(Saves, EachTextIsStoredInItsBestFitOrTheWholeSaveIsRefused) {
  Office office("saves");
  std::printf("%-56s | %-6s | %-10s | %s\n", "case", "status", "journal", "stored");
  for (const SaveCase& c : save_cases()) {
    SCOPED_TRACE(c.name);
    const std::string table = c.path == "/aendern" ? "Adressen.db" : "Termin.db";
    const auto files_before = files_of(office.data());
    const std::string table_before = dump_table(office.data() / table).output;
    const std::string journal_before = dump_table(office.data() / "Webline.db").output;
    const ProgramRun run = office.post(c.path, body_of(c));
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(run.sanitizer_report(), "");
    const CgiAnswer answer = parse_cgi_answer(run.output);
    ASSERT_TRUE(answer.well_formed) << run.output.substr(0, 300);
    EXPECT_EQ(answer.status, c.status) << answer.content.substr(0, 2000);
    if (!c.says.empty()) {
      EXPECT_NE(answer.content.find(c.says), std::string::npos) << answer.content;
    }
    const auto files_after = files_of(office.data());
    const auto added = added_rows(table_before, dump_table(office.data() / table).output);
    const auto journal = added_rows(journal_before, dump_table(office.data() / "Webline.db").output);
    std::string shown;
    if (c.status == 422) {
      // Nothing stored anywhere, and the form again with what was typed.
      EXPECT_EQ(files_after, files_before);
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
      for (const auto& [file, bytes] : files_after) {
        if (of_table(file, table) || of_table(file, "Webline.db")) continue;
        const auto was = files_before.find(file);
        EXPECT_TRUE(was != files_before.end() && was->second == bytes) << file;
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
    std::printf("%-56s | %-6d | %-10s | %s\n", c.name.c_str(), answer.status,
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

// The same appointment posted twice (a double tap, a reload after saving) is stored once and
// answered alike; another appointment at that time with the address is refused and says why.
TEST(Saves, SameAppointmentPostedTwiceIsStoredOnce) {
  Office office("same-slot");
  const std::string appointment = std::string(kLogin) + "&" +
                                  url_encoded({{"Anfrage", "Speichern"},
                                               {"LftNr", "1"},
                                               {"KundenNr", "1"},
                                               {"Datum", "21.12.2026"},
                                               {"Zeit", "9.30"},
                                               {"Termin", "Beratung"}});
  const auto before = office.dump_all();
  const CgiAnswer first = parse_cgi_answer(office.post("/neuertermin", appointment).output);
  const CgiAnswer again = parse_cgi_answer(office.post("/neuertermin", appointment).output);
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(again.status, 200);
  const auto after = office.dump_all();
  EXPECT_EQ(added_rows(before.at("Termin.db"), after.at("Termin.db")).size(), 1u);

  const std::string other = std::string(kLogin) + "&" +
                            url_encoded({{"Anfrage", "Speichern"},
                                         {"LftNr", "1"},
                                         {"KundenNr", "1"},
                                         {"Datum", "21.12.2026"},
                                         {"Zeit", "09:30"},
                                         {"Termin", "Etwas anderes"}});
  const CgiAnswer refused = parse_cgi_answer(office.post("/neuertermin", other).output);
  EXPECT_EQ(refused.status, 422);
  EXPECT_NE(refused.content.find("„Von“: Am 21.12.2026 um 09:30 gibt es schon einen Termin mit der Adresse 1"),
            std::string::npos)
      << refused.content;
  EXPECT_NE(refused.content.find("value=\"Etwas anderes\""), std::string::npos);
  EXPECT_EQ(office.dump_all(), after);
  std::printf("same appointment twice: %d, %d, one row; another at that time: %d, nothing stored\n", first.status,
              again.status, refused.status);
}

// The contract form as a browser posts it, with one input changed: stored as typed, or refused
// in the form's words with nothing stored.
TEST(Saves, ContractValuesAsTypedOrRefused) {
  Office office("contract-values");
  const std::string contracts = std::to_string(office.year()) + "/vertrags.db";
  struct Case {
    std::string name;
    std::string field;
    std::string value;
    int status;
    std::string stored_or_says;  // 200: the stored value; 422: a text the answer holds
  };
  const Case cases[] = {
      {"premium as the list shows it", "Beitrag", "1.500,00 €", 200, "1500"},
      {"premium with EUR", "Beitrag", " 99,50 EUR", 200, "99.5"},
      {"premium 1.5", "Beitrag", "1.5", 422, "„Jahres-Beitrag (Netto)“: „1.5“ ist keine gültige Zahl"},
      {"premium 1,500.00", "Beitrag", "1,500.00", 422, "„Jahres-Beitrag (Netto)“: „1,500.00“"},
      {"notice 70000", "Kuendig", "70000", 422, "„Kündigung“: „70000“ ist zu groß, erlaubt sind höchstens 32767."},
      {"start as a picker sends it", "Beginn", "2027-01-01", 200, "2027-01-01"},
      {"NUL in the object", "Objekt", std::string("Ha\0us", 5), 422, "„Objekt“ enthält ein Nullzeichen"},
      {"object of 81 characters", "Objekt", std::string(81, 'o'), 422, "„Objekt“ ist zu lang: 81 Zeichen"},
  };
  std::printf("%-32s | %-6s | %s\n", "contract case", "status", "stored");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string show = std::string(kLogin) + "&LftNr=1&Vertrag=2";
    const CgiAnswer page = parse_cgi_answer(office.post("/tessaro", show).output);
    ASSERT_EQ(page.status, 200);
    std::vector<FormField> fields = form_fields(page.content, {"Anfrage", "Vertrag speichern"});
    for (FormField& field : fields)
      if (field.first == c.field) field.second = c.value;
    const auto before = files_of(office.data());
    const CgiAnswer answer = parse_cgi_answer(office.post("/tessaro", url_encoded(fields)).output);
    EXPECT_EQ(answer.status, c.status) << answer.content.substr(0, 3000);
    std::string shown;
    if (c.status == 422) {
      EXPECT_NE(answer.content.find(c.stored_or_says), std::string::npos) << answer.content.substr(0, 3000);
      EXPECT_NE(answer.content.find("value=\"" + c.value + "\""), std::string::npos) << "the typed value again";
      EXPECT_EQ(answer.content.find("RisikoFeld1\u201c"), std::string::npos) << "a table field's name";
      EXPECT_EQ(files_of(office.data()), before);
      shown = "nothing (refused)";
    } else {
      const auto rows = rows_of_dump(dump_table(office.data() / contracts).output);
      const auto row = std::find_if(rows.begin(), rows.end(),
                                    [](const DumpRow& r) { return r.at("LftNr") == "1" && r.at("VertNr") == "2"; });
      ASSERT_NE(row, rows.end());
      EXPECT_EQ(row->at(c.field), c.stored_or_says);
      shown = c.field + "=" + row->at(c.field);
    }
    std::printf("%-32s | %-6d | %s\n", c.name.c_str(), answer.status, shown.c_str());
  }
}

// Contracts of an inactive address, and an inactive contract reached from an older page, show as
// stored and read-only with a line saying why; posted, they are refused with that line, never a
// 500 and never stored. A forged address number out of range shows an empty customer page.
TEST(Saves, ContractsThatCanOnlyBeShown) {
  Office office("read-only-contracts");
  const auto before = office.dump_all();
  const std::string contracts = std::to_string(office.year()) + "/vertrags.db";
  const auto addresses = rows_of_dump(before.at("Adressen.db"));
  auto active = [&](const std::string& number) {
    return std::any_of(addresses.begin(), addresses.end(), [&](const DumpRow& a) {
      return a.at("LftNr") == number && a.at("Aktiv") == "true" && a.at("KundenNr") != "0";
    });
  };
  const DumpRow* of_inactive_address = nullptr;
  const DumpRow* inactive_contract = nullptr;
  const auto rows = rows_of_dump(before.at(contracts));
  for (const DumpRow& contract : rows) {
    if (!of_inactive_address && !active(contract.at("LftNr")) && contract.at("Aktiv") == "true")
      of_inactive_address = &contract;
    if (!inactive_contract && active(contract.at("LftNr")) && contract.at("Aktiv") != "true")
      inactive_contract = &contract;
  }
  ASSERT_TRUE(of_inactive_address && inactive_contract);
  struct Case {
    const DumpRow* contract;
    std::string says;
  };
  const Case cases[] = {
      {of_inactive_address, "Die Adresse " + of_inactive_address->at("LftNr") + " ist nicht aktiv"},
      {inactive_contract, "Der Vertrag " + inactive_contract->at("VertNr") + " ist nicht aktiv"},
  };
  for (const Case& c : cases) {
    const std::string show =
        std::string(kLogin) + "&LftNr=" + c.contract->at("LftNr") + "&Vertrag=" + c.contract->at("VertNr");
    const CgiAnswer page = parse_cgi_answer(office.post("/tessaro", show).output);
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.content.find(c.says), std::string::npos) << page.content.substr(0, 3000);
    EXPECT_NE(page.content.find("<fieldset disabled>"), std::string::npos);
    EXPECT_NE(page.content.find("value=\"" + c.contract->at("VertNr") + "\" name=\"VertNr\""), std::string::npos);
    // What a browser posts of it: the page's hidden fields and the contract's number, no input of
    // the disabled fieldset.
    const std::string posted = std::string(kLogin) + "&LftNr=" + c.contract->at("LftNr") +
                               "&VertNr=" + c.contract->at("VertNr") + "&Anfrage=Vertrag+speichern";
    const CgiAnswer answer = parse_cgi_answer(office.post("/tessaro", posted).output);
    EXPECT_EQ(answer.status, 422) << answer.content.substr(0, 2000);
    EXPECT_NE(answer.content.find("nur angesehen"), std::string::npos);
    std::printf("contract %s/%s: shown %d read-only, saved %d\n", c.contract->at("LftNr").c_str(),
                c.contract->at("VertNr").c_str(), page.status, answer.status);
  }
  const CgiAnswer forged = parse_cgi_answer(office.post("/tessaro", std::string(kLogin) + "&Kunde=-2147483648").output);
  EXPECT_EQ(forged.status, 200) << forged.content.substr(0, 500);
  EXPECT_EQ(office.dump_all(), before);
}

// A write that fails (here every file the save would write is over the process's file size
// limit, as on a full disk) is said, with the form and what was typed; nothing is stored, and
// the same save works once there is room.
TEST(Saves, AFailedWriteIsSaidNotHidden) {
  Office office("full-disk");
  // Logged in before the disk fills: the first login makes the installation's key that signs the
  // logins, and the save goes with the page's token (a password would be counted by the guard,
  // which cannot write on a full disk either).
  const CgiAnswer plan = parse_cgi_answer(office.post("/tessaro", std::string(kLogin) + "&Anfrage=Termine").output);
  const std::string field = "name=\"Password\" value=\"";
  const std::size_t at = plan.content.find(field);
  ASSERT_NE(at, std::string::npos) << plan.content.substr(0, 2000);
  const std::string token =
      plan.content.substr(at + field.size(), plan.content.find('"', at + field.size()) - at - field.size());
  const std::string body = url_encoded({{"Benutzer", "DEMO"},
                                        {"Password", token},
                                        {"Anfrage", "Speichern"},
                                        {"LftNr", "0"},
                                        {"Name", "Platte"},
                                        {"Stadt", "Voll"}});
  const auto before = office.dump_all();
  const ProgramRun run = run_program({"/bin/bash", "-c", "trap '' XFSZ; ulimit -f 0; exec \"$0\"", AGENDO_PROGRAM},
                                     office.scripts(), office.environment("/aendern", body), body);
  const CgiAnswer full = parse_cgi_answer(run.output);
  EXPECT_EQ(full.status, 503) << run.output.substr(0, 2000) << run.errors;
  EXPECT_NE(full.content.find("Die Adresse konnte nicht gespeichert werden"), std::string::npos);
  EXPECT_NE(full.content.find("value=\"Platte\""), std::string::npos);
  EXPECT_NE(full.content.find("value=\"Voll\""), std::string::npos);
  EXPECT_EQ(office.dump_all(), before);
  const CgiAnswer room = parse_cgi_answer(office.post("/aendern", body).output);
  EXPECT_EQ(room.status, 200);
  const auto after = office.dump_all();
  EXPECT_EQ(added_rows(before.at("Adressen.db"), after.at("Adressen.db")).size(), 1u);
  std::printf("new address on a full disk: %d, nothing stored; with room again: %d, stored\n", full.status,
              room.status);
}

std::string login_of(std::string_view name, std::string_view password) {
  return url_encoded({{"Benutzer", std::string(name)}, {"Password", std::string(password)}});
}

std::string new_customer(std::string_view login, int n) {
  return std::string(login) + "&" +
         url_encoded(
             {{"Anfrage", "Speichern"}, {"LftNr", "0"}, {"Name", "Kunde " + std::to_string(n)}, {"Kunde", "ON"}});
}

// Customer numbers of the active addresses, with how many hold each.
std::map<std::string, int> active_customer_numbers(const Office& office) {
  std::map<std::string, int> held;
  for (const DumpRow& row : rows_of_dump(office.dump_all().at("Adressen.db")))
    if (row.at("Aktiv") == "true" && row.at("KundenNr") != "0") ++held[row.at("KundenNr")];
  return held;
}

// New customers at the end of an employee's range (the demo's Jäger, 1 to 20, whose 20 is taken
// and whose only free number is 10): a number inside the range that nobody holds, then a refusal
// naming the range; 8 such saves at once, and 8 for a wide range at once, never give a number twice.
TEST(Saves, NewCustomersAtTheEndOfARange) {
  {
    Office office("range-end");
    const std::string jaeger = login_of("Jäger", "Birke10");
    const CgiAnswer first = parse_cgi_answer(office.post("/aendern", new_customer(jaeger, 1)).output);
    const CgiAnswer second = parse_cgi_answer(office.post("/aendern", new_customer(jaeger, 2)).output);
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(second.status, 422);
    EXPECT_NE(second.content.find("Im Kundennummernbereich 1 bis 20 ist keine Nummer mehr frei"), std::string::npos);
    const auto held = active_customer_numbers(office);
    EXPECT_EQ(held.at("10"), 1);
    for (const auto& [number, holders] : held) EXPECT_EQ(holders, 1) << number;
    std::printf("two new customers at the end of Jäger's range 1..20: %d (number 10), %d (refused, range named)\n",
                first.status, second.status);
  }
  struct Parallel {
    const char* user;
    const char* password;
    int stored;  // how many of the 8 get a number
  };
  for (const Parallel& p : {Parallel{"Jäger", "Birke10", 1}, Parallel{"DEMO", "GAST", 8}}) {
    Office office("range-parallel");
    const std::string login = login_of(p.user, p.password);
    const auto before = active_customer_numbers(office);
    std::vector<std::future<int>> saves;
    for (int n = 0; n < 8; ++n)
      saves.push_back(std::async(std::launch::async, [&, n] {
        return parse_cgi_answer(office.post("/aendern", new_customer(login, n)).output).status;
      }));
    int stored = 0;
    int refused = 0;
    for (auto& save : saves) {
      const int status = save.get();
      stored += status == 200;
      refused += status == 422;
    }
    EXPECT_EQ(stored, p.stored) << p.user;
    EXPECT_EQ(stored + refused, 8) << p.user;
    const auto held = active_customer_numbers(office);
    int given = 0;
    for (const auto& [number, holders] : held) {
      EXPECT_EQ(holders, 1) << p.user << ": number " << number << " given twice";
      if (!before.contains(number)) ++given;
    }
    EXPECT_EQ(given, p.stored) << p.user;
    std::printf("8 new customers at once for %s: %d stored with %d new numbers, %d refused, no number twice\n", p.user,
                stored, given, refused);
  }
}

// Address forms with values the select boxes do not list, shown and posted back untouched
// through the real program: nothing changes but the save's time.
TEST(Saves, AddressFormsPostedBackUntouchedKeepValuesOutsideTheLists) {
  Office office("untouched-addresses");
  const std::map<std::string, std::vector<FormField>> outside = {
      {"3", {{"Anrede", "Prof."}, {"Land", "NL"}}},
      {"4", {{"Anrede", "Familie"}, {"Land", "I"}}},
      {"5", {{"Anrede", "herr"}, {"Land", "d"}}},
  };
  for (const auto& [number, values] : outside) {
    std::vector<FormField> fields = {{"Anfrage", "Speichern"}, {"LftNr", number}, {"Name", "Anders"}};
    fields.insert(fields.end(), values.begin(), values.end());
    const auto address = rows_of_dump(office.dump_all().at("Adressen.db"));
    fields.emplace_back("KundenNr", address[static_cast<std::size_t>(std::stoi(number) - 1)].at("KundenNr"));
    ASSERT_EQ(parse_cgi_answer(office.post("/aendern", std::string(kLogin) + "&" + url_encoded(fields)).output).status,
              200);
  }
  const auto before = rows_of_dump(office.dump_all().at("Adressen.db"));
  for (const DumpRow& address : before) {
    const std::string show = std::string(kLogin) + "&Anfrage=Adresse+bearbeiten&LftNr=" + address.at("LftNr");
    const CgiAnswer page = parse_cgi_answer(office.post("/tessaro", show).output);
    ASSERT_EQ(page.status, 200);
    const std::string posted = url_encoded(form_fields(page.content, {"Anfrage", "Speichern"}));
    EXPECT_EQ(parse_cgi_answer(office.post("/aendern", posted).output).status, 200) << address.at("LftNr");
    if (std::stoi(address.at("LftNr")) >= 12) break;  // the changed ones and some of the demo's own
  }
  const auto after = rows_of_dump(office.dump_all().at("Adressen.db"));
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < 12; ++i) {
    DumpRow was = before[i];
    DumpRow is = after[i];
    was.erase("AktDatum");
    is.erase("AktDatum");
    EXPECT_EQ(is, was) << "address " << before[i].at("LftNr");
  }
  for (const auto& [number, values] : outside)
    for (const auto& [field, value] : values)
      EXPECT_EQ(after[static_cast<std::size_t>(std::stoi(number) - 1)].at(field), value);
  std::printf(
      "12 address forms (3 with salutations and countries outside the lists) posted back: unchanged but AktDatum\n");
}

}  // namespace
}  // namespace tessaro_test
