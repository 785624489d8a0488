/*
 * Makes changes to the office's tables the way a page's save does, one function per save, and
 * pairs each function with the tables it touches in a list for the tests. Apart from the root
 * split, which works on the storage directly, each run opens its own Session on the storage it is
 * given. It calls committed() right after each post or remove, so that a caller can copy the disk
 * or cut the power exactly between two changes. Dates, texts and numbers are constants or come
 * from the tables, so a second run on a copy of the same disk repeats the same changes.
 */
#include "tests/durability/office_saves.h"

#include <string>

#include "agendo/table/table.h"
#include "agendo/table/write_scope.h"
#include "tests/durability/simulated_office.h"

namespace tessaro::durability_test {
namespace fs = std::filesystem;
using agendo::table::Session;
using agendo::table::Table;
using agendo::table::Value;
using agendo::table::WriteScope;

namespace {

// The moment of the saves: 14.12.2026, 09:36.
const DateTime kNow{make_date(kYear, 12, 14)->days + 0.4};

std::string data_folder() { return kDataFolder.string() + "/"; }
std::string year_folder_text() { return year_folder().string() + "/"; }

// Sets the index name on each call, so reopening a table without one also drops the index of the
// open before.
void open(Table& table, const std::string& folder, const std::string& index = "") {
  table.set_database_name(folder);
  table.set_index_name(index);
  table.open();
}

// The journal row of a save (the address and contract pages keep one row per address and kind,
// its counter raised): the old row deleted, the new one appended.
void write_journal_row(Table& journal, std::int64_t address, const std::string& kind,
                       const std::function<void()>& committed) {
  // The callers hand the journal over with its folder set but not yet opened, so this close has to
  // work on a closed table too.
  journal.close();
  open(journal, data_folder(), "INummer");
  std::int64_t saves = 0;
  // The values stand in the order in which INummer is searched: the address first, then the kind.
  const Value key[] = {address, kind};
  if (journal.find_key(key)) {
    // The counter is read before the row is removed. A row with 3 is replaced by one with 4 and
    // committed() runs twice; without an old row the new one gets 1 and committed() runs once.
    saves = journal["Nummer"].as_integer();
    journal.remove();
    committed();
  }
  journal.close();
  open(journal, data_folder());
  journal.append();
  // The address goes into LftNr and the counter into Nummer, although the index that finds the row
  // by address and kind is called INummer.
  journal["LftNr"].set_integer(address);
  journal["Nummer"].set_integer(saves + 1);
  journal["Bezeichnung"].set_string(kind);
  journal["Benutzer"].set_string("DEMO");
  // A fixed time instead of the clock: the tests run a save again on a copied disk and compare the
  // files byte for byte.
  journal["Datum"].set_datetime(kNow);
  journal.post();
  committed();
}

// Gives exactly `length` characters. Each piece carries its own offset ("Notiz a 0; Notiz a 11;
// Notiz a 23; "), so a shifted or swapped part of a memo shows up in a comparison.
std::string memo(char letter, std::size_t length) {
  std::string text;
  while (text.size() < length) text += std::string("Notiz ") + letter + " " + std::to_string(text.size()) + "; ";
  return text.substr(0, length);
}

void new_address(paradox::Storage& storage, const std::function<void()>& committed) {
  Session session(storage);
  Table addresses(session, "Adressen.db");
  Table journal(session, "Webline.db");
  addresses.set_database_name(data_folder());
  journal.set_database_name(data_folder());
  const WriteScope scope{addresses, journal};
  open(addresses, data_folder(), "ILftNr");
  // In the order of ILftNr the last record has the highest number, so one more is still free.
  addresses.last();
  const std::int64_t number = addresses["LftNr"].as_integer() + 1;
  addresses.append();
  addresses["LftNr"].set_integer(number);
  // 0 marks an address that is no customer yet; address_made_customer looks for this value.
  addresses["KundenNr"].set_integer(0);
  addresses["Name"].set_string("Neumann");
  addresses["Vorname"].set_string("Erika");
  addresses["Stadt"].set_string("Überlingen");
  addresses["Gebtag"].set_string("01.02.1980");
  addresses["Bemerkung"].set_string(memo('a', 900));  // longer than its record's part: into the .MB
  addresses["Aktiv"].set_boolean(true);
  addresses["Mitarbeiter"].set_integer(1);
  addresses["AktDatum"].set_datetime(kNow);
  addresses.post();
  committed();
  write_journal_row(journal, number, "Adresse", committed);
}

// Needs two orders of the same table: IKundenNr to find the highest customer number, then ILftNr
// to search for the address. The demo data must hold an address whose KundenNr is 0, or the search
// ends at eof with no record to edit.
void address_made_customer(paradox::Storage& storage, const std::function<void()>& committed) {
  Session session(storage);
  Table addresses(session, "Adressen.db");
  Table journal(session, "Webline.db");
  addresses.set_database_name(data_folder());
  journal.set_database_name(data_folder());
  const WriteScope scope{addresses, journal};
  open(addresses, data_folder(), "IKundenNr");
  addresses.last();
  const std::int64_t customer = addresses["KundenNr"].as_integer() + 1;
  addresses.close();
  open(addresses, data_folder(), "ILftNr");
  // The first address that is no customer yet.
  for (addresses.first(); !addresses.eof() && addresses["KundenNr"].as_integer() != 0; addresses.next()) {
  }
  const std::int64_t number = addresses["LftNr"].as_integer();
  addresses.edit();
  addresses["KundenNr"].set_integer(customer);
  addresses["Aktiv"].set_boolean(true);
  addresses["AktDatum"].set_datetime(kNow);
  addresses.post();
  committed();
  write_journal_row(journal, number, "Adresse", committed);
}

// Two changes to one record. The second edit needs no new search, because neither post touches
// LftNr, by which the table is ordered here.
void memo_replaced(paradox::Storage& storage, const std::function<void()>& committed) {
  Session session(storage);
  Table addresses(session, "Adressen.db");
  open(addresses, data_folder(), "ILftNr");
  const Value key[] = {std::int64_t{3}};
  addresses.find_key(key);
  addresses.edit();
  addresses["Bemerkung"].set_string(memo('b', 3000));  // over 2 KB: blocks of its own
  addresses.post();
  committed();
  addresses.edit();
  addresses["Bemerkung"].set_string(memo('c', 120));  // the big one released, a small slot
  addresses.post();
  committed();
}

// Between two appointments of a full block in the middle of the table: the block splits.
void new_appointment(paradox::Storage& storage, const std::function<void()>& committed) {
  Session session(storage);
  Table appointments(session, "Termin.db");
  open(appointments, data_folder());
  const std::int64_t middle = appointments.record_count() / 2;
  appointments.first();
  for (std::int64_t i = 0; i < middle; ++i) appointments.next();
  // The middle record's date is what places the new appointment, and it has to be read before
  // append() leaves that record.
  const DateTime day = appointments["Datum"].as_datetime();
  appointments.append();
  appointments["Datum"].set_datetime(day);
  appointments["Zeit"].set_string("05:43");
  appointments["Mitarbeiter"].set_integer(1);
  appointments["KundenNr"].set_integer(1);
  appointments["Zeitbis"].set_string("06:30");
  appointments["Termin"].set_string("Beratung im Büro");
  appointments["AktDatum"].set_datetime(kNow);
  appointments.post();
  committed();
}

// Removes the 41st record in the table's default order, so the table must hold more than 40. It is
// a single change that leaves no new record behind.
void appointment_deleted(paradox::Storage& storage, const std::function<void()>& committed) {
  Session session(storage);
  Table appointments(session, "Termin.db");
  open(appointments, data_folder());
  appointments.first();
  for (int i = 0; i < 40; ++i) appointments.next();
  appointments.remove();
  committed();
}

void new_contract(paradox::Storage& storage, const std::function<void()>& committed) {
  Session session(storage);
  Table contracts(session, "vertrags.db");
  contracts.set_database_name(year_folder_text());
  const WriteScope scope{contracts};
  open(contracts, year_folder_text());
  contracts.last();
  // Both numbers come from the last record: if that is contract 2 of address 57, the new one is
  // contract 3 of address 57.
  const std::int64_t address = contracts["LftNr"].as_integer();
  const std::int64_t number = contracts["VertNr"].as_integer() + 1;
  contracts.append();
  contracts["LftNr"].set_integer(address);
  contracts["VertNr"].set_integer(number);
  contracts["Gesell"].set_integer(12);
  contracts["Objekt"].set_string("Neues Objekt");
  contracts["Aktiv"].set_boolean(true);
  contracts["AktDatum"].set_datetime(kNow);
  contracts.post();
  committed();
}

void contract_saved(paradox::Storage& storage, const std::function<void()>& committed) {
  Session session(storage);
  Table contracts(session, "vertrags.db");
  Table journal(session, "Webline.db");
  contracts.set_database_name(year_folder_text());
  journal.set_database_name(data_folder());
  // One scope spans two folders here: the contracts lie in the year folder, the journal in the
  // data folder.
  const WriteScope scope{contracts, journal};
  open(contracts, year_folder_text());
  contracts.first();
  const std::int64_t address = contracts["LftNr"].as_integer();
  contracts.edit();
  contracts["Objekt"].set_string("Geändertes Objekt");
  contracts["Beitrag"].set_string("1234,50");
  contracts.post();
  committed();
  write_journal_row(journal, address, "Vertrag", committed);
}

// office_disk() makes this folder in advance under the same name; the two must stay in step.
fs::path root_split_folder() { return kDataFolder / "wachsen"; }

// The widths are chosen to fill the blocks: 4 + 172 + 4 + 20 bytes make a record of 200, and five
// of them with the 6-byte block header take 1006 of 1024 bytes. 505 records thus fill 101 blocks.
// In the .PX, 101 entries of 10 bytes take 1016 bytes with the header, and one more would need
// 1026. Another width, count or block size loses the root split.
void root_split_prepare(paradox::Storage& storage) {
  paradox::TableDef def;
  def.fields = {{"Nr", paradox::FieldType::Long, 0},
                {"Text", paradox::FieldType::Alpha, 172},
                {"Ort", paradox::FieldType::Alpha, 4},
                {"Notiz", paradox::FieldType::Memo, 20}};
  def.key_field_count = 1;
  def.indexes = {{"IOrt", {"Ort"}, false}};
  def.block_size_kb = 1;
  std::vector<paradox::Record> records;
  for (int i = 0; i < 505; ++i) {
    // Keys in steps of ten leave gaps: 2525 later falls between 2520 and 2530, inside the full
    // block that holds 2500 to 2540.
    records.push_back({std::int64_t{i * 10}, "Zeile " + std::to_string(i), "O" + std::to_string(i % 7), Value{}});
  }
  storage.create(root_split_folder().string(), "WACHSEN.DB", def, records);
}

void root_split_run(paradox::Storage& storage, const std::function<void()>& committed) {
  auto table = storage.open(root_split_folder().string(), "WACHSEN.DB", {});
  // Its memo is the table's first: the change creates the .MB.
  table->insert({std::int64_t{2525}, std::string("in der Mitte"), std::string("O3"), memo('d', 700)}, "");
  // The block split, the root split and the new .MB all belong to this one change, so a power cut
  // within it must leave all of them or none.
  committed();
}

}  // namespace

fs::path root_split_table() { return root_split_folder() / "WACHSEN.DB"; }

// A run's tables must all be listed, since the tests open, check and compare just these. The names
// also feed the names of the test cases, which gtest requires to be unique. A nullptr gives an
// empty `prepare`, to be tested before it is called.
std::vector<Save> office_saves() {
  const fs::path addresses = kDataFolder / "Adressen.db";
  const fs::path journal = kDataFolder / "Webline.db";
  const fs::path appointments = kDataFolder / "Termin.db";
  const fs::path contracts = year_folder() / "vertrags.db";
  return {
      {"new address with a memo and its journal row", {addresses, journal}, nullptr, new_address},
      {"address made a customer and its journal row", {addresses, journal}, nullptr, address_made_customer},
      {"memo replaced twice", {addresses}, nullptr, memo_replaced},
      {"new appointment splitting a block", {appointments}, nullptr, new_appointment},
      {"appointment deleted", {appointments}, nullptr, appointment_deleted},
      {"new contract", {contracts}, nullptr, new_contract},
      {"contract saved and its journal row", {contracts, journal}, nullptr, contract_saved},
      {"insert splitting the .PX root", {root_split_table()}, root_split_prepare, root_split_run},
  };
}

}  // namespace tessaro::durability_test
