// pdxtool check --office (office_check.h).
#include "tools/pdxtool/office_check.h"

#include <algorithm>
#include <cctype>

#include "common/errors.h"
#include "common/files.h"
#include "common/text.h"
#include "office/office_tables.h"
#include "paradox/table_facts.h"

namespace tessaro::tools {
namespace fs = std::filesystem;
namespace {

// Takes the list by value and appends RisikoFeld1 to RisikoFeld15, so the 4 fields given for
// gesell.db become 19 and the 25 for vertrags.db become 40.
std::vector<std::string> with_risk_fields(std::vector<std::string> fields) {
  for (int i = 1; i <= 15; ++i) fields.push_back("RisikoFeld" + std::to_string(i));
  return fields;
}

// The structure our demo office gives a table: where a field the module reads stands there, to
// guess at the field a renamed one became.
paradox::TableDef structure_of(const std::string& file) {
  // These comparisons are exact, so each name must be spelled as in office_tables_read.
  if (file == "Mitarb.db") return office::employees_table();
  if (file == "Adressen.db") return office::addresses_table();
  if (file == "Termin.db") return office::appointments_table();
  if (file == "post.db") return office::documents_table();
  if (file == "vertrags.db") return office::contracts_table();
  if (file == "gesell.db") return office::companies_table();
  // Of the tables in office_tables_read, Webline.db alone gets here. A table added there needs its
  // own line above, or check_one would compare it with the journal's structure.
  return office::journal_table();
}

bool named(const std::vector<paradox::FieldDef>& fields, const std::string& name) {
  return std::any_of(fields.begin(), fields.end(), [&](const paradox::FieldDef& f) { return iequals(f.name, name); });
}

// Keeps check_one from taking a field that the module already reads under its own name for a
// renamed one.
bool read_by_module(const OfficeTable& table, const std::string& name) {
  return std::any_of(table.fields.begin(), table.fields.end(), [&](const std::string& f) { return iequals(f, name); });
}

// The year folders of the contract tables: four-digit folders beside the tables that hold one of
// them.
std::vector<fs::path> year_folders(const fs::path& folder) {
  std::vector<fs::path> years;
  std::error_code error;
  // With the error code, a folder that cannot be opened gives an empty loop instead of an
  // exception; check_office then reports that no year folder holds the contract tables.
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    // One of the two tables is enough: a folder 2026 with vertrags.db alone counts, and
    // check_office then names its gesell.db as missing. The cast is needed because isdigit is
    // undefined for negative char values, which bytes outside ASCII can have.
    if (entry.is_directory() && name.size() == 4 &&
        std::all_of(name.begin(), name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) &&
        (resolve_nocase((entry.path() / "vertrags.db").string()) ||
         resolve_nocase((entry.path() / "gesell.db").string())))
      years.push_back(entry.path());
  }
  // Directory iteration has no fixed order; sorting makes the report run from the oldest year to
  // the newest.
  std::sort(years.begin(), years.end());
  return years;
}

// One table: check's findings, then the fields the module reads that it lacks.
bool check_one(const OfficeTable& table, const fs::path& path, const std::string& shown,
               const std::vector<std::string>& passwords, std::ostream& out) {
  const paradox::CheckReport report = paradox::check_table(path, passwords);
  bool whole = report.ok;
  for (const std::string& problem : report.problems) out << problem << "\n";
  if (!report.ok) out << shown << ": damaged; pdxtool check " << shown << " says what can be read and what to do\n";
  std::vector<paradox::FieldDef> fields;
  try {
    // Tried even after check_table found damage, since the field names may still be readable and a
    // missing one is worth naming in the same run.
    fields = paradox::table_fields(path);
  } catch (const Error&) {
    return false;  // the header cannot be read: check said so
  }
  const paradox::TableDef structure = structure_of(table.file);
  for (const std::string& wanted : table.fields) {
    if (named(fields, wanted)) continue;
    whole = false;
    out << shown << ": the field '" << wanted << "' is missing; the web module reads it";
    // Where the office's structure has it, a field the module does not read may be it, renamed.
    const auto at = std::find_if(structure.fields.begin(), structure.fields.end(),
                                 [&](const paradox::FieldDef& f) { return iequals(f.name, wanted); });
    // For a field the structure does not have, this is the number of its fields, so the test below
    // must come before the position is used. Example: the structure has Prio at position 3 and the
    // table has Rang there. The module does not read Rang, so the report says that field 4 is
    // named 'Rang'. Had KundeVon moved up to that place, no guess would be printed, because the
    // module reads KundeVon itself.
    const auto position = static_cast<std::size_t>(at - structure.fields.begin());
    if (at != structure.fields.end() && position < fields.size() && !read_by_module(table, fields[position].name)) {
      out << " (field " << position + 1 << " is named '" << fields[position].name
          << "': was it renamed? The desktop application's restructure can give it its name back)";
    }
    out << "\n";
  }
  // Needs both a clean check and a full set of fields; a damaged table with every field in place
  // does not get this line.
  if (whole) out << shown << ": consistent, every field the web module reads is there\n";
  return whole;
}

}  // namespace

// Built at the first call and kept until the program ends, so callers may hold the reference. The
// order here is the order of check_office's report.
const std::vector<OfficeTable>& office_tables_read() {
  static const std::vector<OfficeTable> tables = {
      {"Mitarb.db", false, {"Nummer", "Name", "Pass", "Prio", "KundeVon", "KundeBis"}},
      {"Adressen.db", false, {"LftNr",      "KundenNr",   "Aktiv",    "Anrede",      "Name",    "Vorname",
                              "Anschrift1", "Anschrift2", "Land",     "PLZ",         "Stadt",   "Vorwahl1",
                              "Telefon1",   "Vorwahl2",   "Telefon2", "Vorwahl3",    "Fax",     "Email",
                              "Internet",   "Gewerbe",    "Gebtag",   "Mitarbeiter", "AktDatum"}},
      {"Termin.db",
       false,
       {"Datum", "Zeit", "Mitarbeiter", "KundenNr", "Zeitbis", "Termin", "Alarm", "Fahrt", "AktDatum"}},
      {"post.db", false, {"LftNr", "Nummer", "Datum", "Art", "Betreff"}},
      {"Webline.db", false, {"LftNr", "Bezeichnung", "Nummer", "Benutzer", "Datum"}},
      {"vertrags.db", true,
       with_risk_fields({"LftNr",     "VertNr",      "Gesell",     "Sparte",  "Beginn",     "Ablauf",  "Scheinnr",
                         "Objekt",    "Wert",        "Deckung",    "Beitrag", "Vorbeitrag", "Kuendig", "HaftMonat",
                         "Zahlweise", "Mitarbeiter", "Mitanderer", "Risiken", "Gewerbe",    "Inkasso", "Antrag",
                         "Fremd",     "Endet",       "Aktiv",      "AktDatum"})},
      {"gesell.db", true, with_risk_fields({"Gesell", "Sparte", "GesellName", "SparteName"})},
  };
  return tables;
}

// Goes through the whole list instead of stopping at the first missing or damaged table, so one
// run can name them all; the result is false as soon as one of them fails.
bool check_office(const fs::path& folder, const std::vector<std::string>& passwords, std::ostream& out) {
  // The exception reaches run_pdxtool, which prints it and returns kExitFailed.
  if (!fs::is_directory(folder)) throw Error("no folder " + folder.string());
  const std::vector<fs::path> years = year_folders(folder);
  bool whole = true;
  for (const OfficeTable& table : office_tables_read()) {
    std::vector<fs::path> places = table.in_year_folder ? years : std::vector<fs::path>{folder};
    // Happens just for tables that lie in year folders, as the other list holds the data folder
    // itself. An empty data folder thus gives this line twice, for vertrags.db and gesell.db.
    if (places.empty()) {
      out << table.file << ": no year folder (" << folder.string() << "/YYYY) holds it\n";
      whole = false;
      continue;
    }
    for (const fs::path& place : places) {
      const std::string shown = table.in_year_folder ? place.filename().string() + "/" + table.file : table.file;
      const auto path = resolve_nocase((place / table.file).string());
      if (!path) {
        out << shown << ": missing; the web module cannot work without it\n";
        whole = false;
        continue;
      }
      // check_one must stand before the &&: the other way round, the first fault would make whole
      // false and the remaining tables would be skipped unchecked.
      whole = check_one(table, *path, shown, passwords, out) && whole;
    }
  }
  return whole;
}

}  // namespace tessaro::tools
