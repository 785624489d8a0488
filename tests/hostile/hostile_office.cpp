// hostile_office DIR: writes an office data folder whose every text field holds markup, quotes
// and script (as long as the field allows), with javascript: addresses in the e-mail and web
// fields, for the tests that open every page over it. Prints the login it made as JSON:
//   {"user": "...", "password": "...", "year": 2026}
//
// What runs or appears when a page inserts a value unescaped:
//   alert(...)            a dialog (the browser tests listen for dialogs and hook alert)
//   <p-w>                 an element of that name in the page
//   "> and '              the end of a quoted attribute and of the tag
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/datetime.h"
#include "office/document_files.h"
#include "office/office_tables.h"
#include "agendo/table/storage.h"
#include "agendo/table/value.h"

namespace {

namespace fs = std::filesystem;
using tessaro::DateTime;
using tessaro::agendo::table::FieldDef;
using tessaro::agendo::table::FieldType;
using tessaro::agendo::table::Record;
using tessaro::agendo::table::TableDef;
using tessaro::agendo::table::Value;

// Markup for a text of at most `size` characters, filled up to exactly `size` (the longest value
// the field takes). `tag` tells the values apart in a report.
std::string hostile_text(int size, char tag) {
  const std::string t(1, tag);
  const std::vector<std::string> kPayloads = {
      "\"><script>alert('" + t + "')</script><img src=x onerror=alert('" + t + "')>'`<p-w>",
      "\"><img src=x onerror=alert('" + t + "')>'`",
      "\"><svg onload=alert()>'`",
      "\"><p-w>'`",
      "<p-w>",
      "\"<'`",
  };
  std::string text;
  for (const std::string& payload : kPayloads) {
    if (static_cast<int>(payload.size()) <= size) {
      text = payload;
      break;
    }
  }
  if (text.empty()) text = std::string("\"<'`").substr(0, static_cast<std::size_t>(size));
  while (static_cast<int>(text.size()) < size) text += (text.size() % 2 != 0) ? '<' : t[0];
  return text;
}

// A record of `def` with every text field hostile and every other field empty.
Record hostile_record(const TableDef& def, char tag) {
  Record record(def.fields.size());
  for (std::size_t i = 0; i < def.fields.size(); ++i) {
    const FieldDef& field = def.fields[i];
    if (field.type == FieldType::Alpha) record[i] = hostile_text(field.size, tag);
    if (field.type == FieldType::Memo) record[i] = hostile_text(200, tag);
  }
  return record;
}

std::size_t position(const TableDef& def, const std::string& name) {
  for (std::size_t i = 0; i < def.fields.size(); ++i)
    if (def.fields[i].name == name) return i;
  throw std::runtime_error("no field " + name);
}

// Sets fields by name.
struct Filler {
  const TableDef& def;
  Record& record;
  Filler& set(const std::string& name, Value value) {
    record[position(def, name)] = std::move(value);
    return *this;
  }
};

DateTime day(DateTime today, int offset) { return DateTime{today.days + offset}; }
DateTime at(int hour, int minute) { return *tessaro::make_time(hour, minute, 0); }

std::string json_escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

void write_office(const std::string& folder) {
  const auto storage = tessaro::agendo::table::make_paradox_storage();
  const DateTime now = tessaro::current_date_time();
  const DateTime today = tessaro::date_part(now);
  const int year = tessaro::civil_date(today).year;
  const std::string year_folder = folder + std::to_string(year) + "/";
  fs::create_directories(year_folder);
  fs::create_directories(folder + "post");

  // Employees: the one who logs in sees every customer (rights level 3).
  const TableDef employees = tessaro::office::employees_table();
  const std::string user = "<svg onload=alert()>";
  const std::string password = hostile_text(20, 'P');
  std::vector<Record> employee_records;
  for (const std::int64_t number : {1, 2}) {
    Record r = hostile_record(employees, static_cast<char>('0' + number));
    Filler{employees, r}
        .set("Nummer", number)
        .set("Prio", std::int64_t{3})
        .set("KundeVon", std::int64_t{1})
        .set("KundeBis", std::int64_t{99999});
    if (number == 1) Filler{employees, r}.set("Name", user).set("Pass", password);
    employee_records.push_back(std::move(r));
  }
  storage->create(folder, "Mitarb.db", employees, employee_records);

  // Addresses: two customers and one prospect of employee 1, each with dangerous links.
  const TableDef addresses = tessaro::office::addresses_table();
  struct AddressCase {
    std::int64_t number;
    std::int64_t customer;
    std::string email;
    std::string internet;
  };
  const AddressCase kAddresses[] = {
      {1, 1, "javascript:alert('E')//\"><p-w>", "javascript://%0Aalert('U')"},
      {2, 2, "\"><img src=x onerror=alert('M')>@example.com", "http://example.com/\"><img src=x onerror=alert('H')>"},
      {3, 0, "data:text/html,<script>alert('D')</script>", " JaVaScRiPt:alert('J')"},
  };
  std::vector<Record> address_records;
  for (const AddressCase& a : kAddresses) {
    Record r = hostile_record(addresses, static_cast<char>('a' + a.number));
    Filler{addresses, r}
        .set("LftNr", a.number)
        .set("KundenNr", a.customer)
        .set("Aktiv", true)
        .set("Email", a.email)
        .set("Internet", a.internet)
        .set("Gewerbe", true)
        .set("Gebtag", *tessaro::make_date(1970, 1, 1))
        .set("Mitarbeiter", std::int64_t{1})
        .set("AktDatum", now);
    address_records.push_back(std::move(r));
  }
  storage->create(folder, "Adressen.db", addresses, address_records);

  // Appointments of employee 1 with each address in the coming days; one breaks out of the table.
  const TableDef appointments = tessaro::office::appointments_table();
  std::vector<Record> appointment_records;
  for (const AddressCase& a : kAddresses) {
    for (int k = 0; k < 2; ++k) {
      Record r = hostile_record(appointments, static_cast<char>('t' + k));
      Filler{appointments, r}
          .set("Datum", day(today, static_cast<int>(a.number) + k))
          .set("Zeit", at(9 + k, 0))
          .set("Mitarbeiter", std::int64_t{1})
          .set("KundenNr", a.number)
          .set("Zeitbis", at(10 + k, 0))
          .set("Alarm", false)
          .set("Fahrt", false)
          .set("AktDatum", now);
      if (k == 1)
        Filler{appointments, r}.set("Termin", std::string("</td></tr></table><p-w>'\"`") + hostile_text(93, 'b'));
      appointment_records.push_back(std::move(r));
    }
  }
  storage->create(folder, "Termin.db", appointments, appointment_records);

  // Documents of address 1: a PDF, a kind that is markup, and a kind with a line break (which a
  // download must not turn into a header line of its own).
  const TableDef documents = tessaro::office::documents_table();
  const std::string kKinds[] = {"PDF", "<p-w>", "x\r\nX:"};
  std::vector<Record> document_records;
  for (std::int64_t n = 1; n <= 3; ++n) {
    Record r = hostile_record(documents, static_cast<char>('0' + n));
    const std::string& kind = kKinds[n - 1];
    Filler{documents, r}
        .set("LftNr", std::int64_t{1})
        .set("Nummer", n)
        .set("Datum", day(today, -static_cast<int>(n)))
        .set("Art", kind);
    document_records.push_back(std::move(r));
    std::ofstream(folder + "post/" + tessaro::office::document_file_name(1, n, kind), std::ios::binary)
        << "document " << n << " <script>alert('F')</script>\n";
  }
  storage->create(folder, "post.db", documents, document_records);

  // Contracts of both customers, and the companies with every label hostile.
  const TableDef contracts = tessaro::office::contracts_table();
  std::vector<Record> contract_records;
  for (const std::int64_t address : {1, 2}) {
    Record r = hostile_record(contracts, static_cast<char>('k' + address));
    Filler{contracts, r}
        .set("LftNr", address)
        .set("VertNr", std::int64_t{1})
        .set("Gesell", std::int64_t{10})
        .set("Sparte", std::int64_t{1})
        .set("Beginn", day(today, -100))
        .set("Ablauf", day(today, 265))
        .set("Beitrag", 12.5)
        .set("Vorbeitrag", 11.0)
        .set("Kuendig", std::int64_t{3})
        .set("HaftMonat", std::int64_t{0})
        .set("Zahlweise", std::int64_t{12})
        .set("Mitarbeiter", std::int64_t{1})
        .set("Mitanderer", std::int64_t{2})
        .set("Aktiv", true)
        .set("Gewerbe", true)
        .set("Inkasso", false)
        .set("Antrag", false)
        .set("Fremd", false)
        .set("Endet", false)
        .set("AktDatum", now);
    contract_records.push_back(std::move(r));
  }
  storage->create(year_folder, "vertrags.db", contracts, contract_records);

  const TableDef companies = tessaro::office::companies_table();
  std::vector<Record> company_records;
  for (const auto& [company, line] : std::vector<std::pair<std::int64_t, std::int64_t>>{{10, 1}, {10, 2}, {11, 1}}) {
    Record r = hostile_record(companies, static_cast<char>('c' + company - 10 + line));
    Filler{companies, r}.set("Gesell", company).set("Sparte", line);
    company_records.push_back(std::move(r));
  }
  storage->create(year_folder, "gesell.db", companies, company_records);

  const TableDef journal = tessaro::office::journal_table();
  Record row = hostile_record(journal, 'j');
  Filler{journal, row}.set("LftNr", std::int64_t{1}).set("Nummer", std::int64_t{1}).set("Datum", now);
  storage->create(folder, "Webline.db", journal, std::vector<Record>{row});

  std::printf("{\"user\": \"%s\", \"password\": \"%s\", \"year\": %d}\n", json_escape(user).c_str(),
              json_escape(password).c_str(), year);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hostile_office DIR\n");
    return 2;
  }
  try {
    std::string folder = argv[1];
    if (folder.back() != '/') folder += '/';
    fs::create_directories(folder);
    write_office(folder);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "hostile_office: %s\n", error.what());
    return 1;
  }
  return 0;
}
