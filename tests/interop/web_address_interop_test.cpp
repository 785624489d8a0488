// An address stored through the real web page reads back the same through Debian's pxlib as
// through our engine: agendo runs as the web server runs it (CGI) against a demo office made by
// `pdxtool demo`, posts a new address and then a change of an existing one to "/aendern", and
// after each save
//  - pxlib's read of Adressen.db equals `pdxtool dump` (memo columns left out: pxlib's memo
//    reading is broken in the packaged build) and holds the posted values;
//  - each secondary index (.XGn) reads the same through pxlib as through our file reader, and
//    holds exactly one row per address, in index order, naming the block that holds the address;
//  - `pdxtool check` finds the tables consistent.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "paradox/read/file_source.h"
#include "paradox/read/table_file.h"
#include "agendo/table/storage.h"
#include "tests/interop/dump_difference.h"
#include "tests/support/cgi_run.h"
#include "tests/support/form_post.h"
#include "tests/support/office.h"
#include "tests/support/program_run.h"
#include "tests/support/table_dump.h"

namespace tessaro::agendo::interop {
namespace {

namespace fs = std::filesystem;
using table::FieldType;
using table::Value;

constexpr std::string_view kNow = "2026-12-14 10:00:00";

using tessaro_test::Csv;
using tessaro_test::csv_text;
using tessaro_test::parse_csv;
using tessaro_test::ProgramRun;
using tessaro_test::Row;
using tessaro_test::without_columns;

// ------------------------------------------------------------------ our own read of an X file

std::string value_text(const Value& value) {
  if (table::is_null(value)) return "";
  if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  throw std::runtime_error("an index field of a type this test does not print");
}

// The file's records along its block chain, read by our Paradox file reader (pdxtool dump reads
// only tables), with the number of the block that holds each.
struct ChainRecords {
  std::vector<std::string> names;
  std::vector<table::Record> records;
  std::vector<int> blocks;
};

ChainRecords read_chain(const fs::path& file, const fs::path& blob_file = {}) {
  const paradox::TableFile data(paradox::open_file_source(*paradox::posix_file_system(), file),
                                blob_file.empty()
                                    ? nullptr
                                    : paradox::open_file_source(*paradox::posix_file_system(), blob_file));
  ChainRecords read;
  for (const table::FieldDef& field : data.header().fields) read.names.push_back(field.name);
  for (const std::uint16_t number : data.chain()) {
    const paradox::DataBlock block = data.read_block(number);
    for (int i = 0; i < block.records; ++i) {
      read.records.push_back(data.decode(block.record(i)));
      read.blocks.push_back(number);
    }
  }
  return read;
}

// An index file as our reader sees it, in the dumps' CSV form.
Csv index_as_we_read_it(const fs::path& file) {
  const ChainRecords read = read_chain(file);
  Csv csv{read.names, {}};
  for (const table::Record& record : read.records) {
    Row row;
    for (const Value& value : record) row.push_back(value_text(value));
    csv.rows.push_back(std::move(row));
  }
  return csv;
}

// ------------------------------------------------------------------ the form post

using tessaro_test::FormField;
using tessaro_test::url_encoded;

// A posted field and what a dump shows of it afterwards (nullptr: the memo, which pxlib does
// not read; it is checked in our dump).
struct AddressField {
  const char* name;
  const char* posted;
  const char* read_back;
};

// Umlauts and ß (stored in code page 1252), and a value that CSV has to quote.
constexpr AddressField kNewAddress[] = {
    {"Anrede", "Herr", "Herr"},
    {"Name", "Müßig", "Müßig"},
    {"Vorname", "Jürgen", "Jürgen"},
    {"Anschrift1", "Straße des 17. Juni 4", "Straße des 17. Juni 4"},
    {"Anschrift2", "c/o \"Haus Öhringer\", 2. OG", "c/o \"Haus Öhringer\", 2. OG"},
    {"Land", "D", "D"},
    {"PLZ", "50667", "50667"},
    {"Stadt", "Köln", "Köln"},
    {"Vorwahl1", "0221", "0221"},
    {"Telefon1", "4711 0815", "4711 0815"},
    {"Email", "juergen.muessig@example.de", "juergen.muessig@example.de"},
    {"Internet", "www.muessig.example", "http://www.muessig.example"},
    {"Gebtag", "03.04.1975", "1975-04-03"},
    {"Bemerkung", "Rückruf erwünscht, ab 17 Uhr", nullptr},
};

// ------------------------------------------------------------------ the fixture

class WebAddressInterop : public ::testing::Test {
 protected:
  void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }

  static ProgramRun tool(const std::vector<std::string>& args) { return tessaro_test::run_program(args, ".", {}, ""); }

  tessaro_test::CgiAnswer post(const std::string& path, const std::string& body) {
    auto environment = tessaro_test::cgi_post_environment(office_.settings(), path, body);
    environment.insert({{"TESSARO_TEST_CLOCK", "1"}, {"TESSARO_NOW", std::string(kNow)}});
    const ProgramRun result = office_.run(environment, body);
    EXPECT_EQ(result.exit_code, 0) << result.errors;
    return tessaro_test::parse_cgi_answer(result.output);
  }

  // A dump that must succeed, parsed; empty when it failed.
  Csv dump(const std::vector<std::string>& args) {
    const ProgramRun output = tool(args);
    EXPECT_EQ(output.exit_code, 0) << args[0] << " " << args.back() << ": " << output.errors;
    const Csv csv = parse_csv(output.output);
    EXPECT_EQ(csv_text(csv), output.output) << "the dump's CSV does not read back to itself";
    return csv;
  }
  Csv pxlib(const fs::path& file, bool skip_blobs = false) {
    if (skip_blobs) return dump({PXLIB_DUMP_PROGRAM, "--skip-blobs", file.string()});
    return dump({PXLIB_DUMP_PROGRAM, file.string()});
  }
  Csv ours(const fs::path& file) { return dump({PDXTOOL_PROGRAM, "dump", file.string()}); }

  // The memo, blob, OLE and graphic columns of Adressen.db, as our storage defines them.
  std::set<std::string> blob_columns() {
    std::set<std::string> names;
    const auto storage = table::make_paradox_storage();
    const auto addresses = storage->open(data_.string() + "/", "Adressen.db", {});
    for (const table::FieldDef& field : addresses->definition().fields)
      if (field.type == FieldType::Memo || field.type == FieldType::FormattedMemo || field.type == FieldType::Blob ||
          field.type == FieldType::Ole || field.type == FieldType::Graphic)
        names.insert(field.name);
    return names;
  }

  // pxlib's read of Adressen.db, after checking that it equals ours without the memo column.
  Csv addresses_as_both_read_them() {
    const std::set<std::string> blobs = blob_columns();
    EXPECT_EQ(blobs, std::set<std::string>{"Bemerkung"});
    const Csv our_full = ours(data_ / "Adressen.db");
    const std::string our_text = csv_text(without_columns(our_full, blobs));
    const ProgramRun their = tool({PXLIB_DUMP_PROGRAM, "--skip-blobs", (data_ / "Adressen.db").string()});
    EXPECT_EQ(their.exit_code, 0) << their.errors;
    EXPECT_TRUE(their.output == our_text) << first_difference(our_text, their.output);
    our_addresses_ = our_full;
    return parse_csv(their.output);
  }

  // Every secondary index of Adressen.db: pxlib and our reader agree on its rows, and those are
  // one per address (its index fields and key, the block that holds it), in index order.
  void expect_secondary_indexes(const Csv& addresses) {
    std::map<std::string, int> block_of;  // LftNr -> data block
    const ChainRecords table_records = read_chain(data_ / "Adressen.db", data_ / "Adressen.mb");
    ASSERT_EQ(table_records.names.front(), "LftNr");
    for (std::size_t i = 0; i < table_records.records.size(); ++i)
      block_of[value_text(table_records.records[i].front())] = table_records.blocks[i];

    std::set<Row> indexed_fields;
    for (const auto& entry : fs::directory_iterator(data_)) {
      const std::string name = to_lower_ascii(entry.path().filename().string());
      if (!name.starts_with("adressen.x")) continue;
      SCOPED_TRACE(name);
      const Csv theirs = pxlib(entry.path());
      const Csv our = index_as_we_read_it(entry.path());
      EXPECT_TRUE(csv_text(our) == csv_text(theirs)) << first_difference(csv_text(our), csv_text(theirs));
      ASSERT_FALSE(theirs.header.empty());
      ASSERT_EQ(theirs.header.back(), "Blk Num");

      // The expected rows from pxlib's read of the table, sorted by all columns but the block.
      const Row sort_fields(theirs.header.begin(), theirs.header.end() - 1);
      indexed_fields.insert(sort_fields);
      std::vector<std::vector<std::int64_t>> expected;
      for (const Row& address : addresses.rows) {
        std::vector<std::int64_t> entry_values;
        for (const std::string& field : sort_fields)
          entry_values.push_back(std::stoll(address[addresses.column(field)]));
        entry_values.push_back(block_of.at(address[addresses.column("LftNr")]));
        expected.push_back(std::move(entry_values));
      }
      std::sort(expected.begin(), expected.end());
      Csv expected_csv{theirs.header, {}};
      for (const std::vector<std::int64_t>& entry_values : expected) {
        Row row;
        for (const std::int64_t value : entry_values) row.push_back(std::to_string(value));
        expected_csv.rows.push_back(std::move(row));
      }
      EXPECT_TRUE(csv_text(theirs) == csv_text(expected_csv))
          << "expected from the table, then pxlib's read of the index: "
          << first_difference(csv_text(expected_csv), csv_text(theirs));
    }
    EXPECT_EQ(indexed_fields, (std::set<Row>{{"LftNr"}, {"KundenNr", "LftNr"}}));
  }

  void expect_consistent() {
    for (const char* file : {"Adressen.db", "Webline.db"}) {
      const ProgramRun check = tool({PDXTOOL_PROGRAM, "check", (data_ / file).string()});
      EXPECT_EQ(check.exit_code, 0) << check.output << check.errors;
    }
  }

  void expect_customer_page(const tessaro_test::CgiAnswer& answer, std::string_view name) {
    EXPECT_EQ(answer.status, 200);
    EXPECT_NE(answer.content.find("<title>Tessaro Online – Kunde</title>"), std::string::npos) << answer.content;
    EXPECT_NE(answer.content.find(name), std::string::npos) << answer.content;
  }

  const tessaro_test::Office office_{"web-address-interop"};
  const fs::path data_ = office_.data();
  Csv our_addresses_;  // our last full dump of Adressen.db, memo included
};

// One above the highest customer number of an active address in [from, to).
std::int64_t next_customer_number(const Csv& addresses, std::int64_t from, std::int64_t to) {
  std::int64_t highest = 0;
  for (const Row& row : addresses.rows) {
    const std::int64_t number = std::stoll(row[addresses.column("KundenNr")]);
    if (row[addresses.column("Aktiv")] == "true" && number >= from && number < to) highest = std::max(highest, number);
  }
  return highest + 1;
}

TEST_F(WebAddressInterop, SavedAddressesReadTheSameThroughPxlib) {
  const Csv before = addresses_as_both_read_them();
  ASSERT_FALSE(before.rows.empty());
  expect_secondary_indexes(before);
  std::int64_t highest_number = 0;
  for (const Row& row : before.rows)
    highest_number = std::max<std::int64_t>(highest_number, std::stoll(row[before.column("LftNr")]));
  const Csv employees = pxlib(data_ / "Mitarb.db");
  const Row* demo_user = employees.row_where("Name", "DEMO");
  ASSERT_NE(demo_user, nullptr);
  const auto employee = [&](const char* field) { return std::stoll((*demo_user)[employees.column(field)]); };
  const std::int64_t customer_number = next_customer_number(before, employee("KundeVon"), employee("KundeBis"));

  // A new address that becomes a customer.
  std::vector<FormField> form = {{"Benutzer", "DEMO"}, {"Password", "GAST"}, {"LftNr", ""},
                                 {"KundenNr", ""},     {"Kunde", "ON"},      {"Anfrage", "Speichern"}};
  for (const AddressField& field : kNewAddress) form.push_back({field.name, field.posted});
  expect_customer_page(post("/aendern", url_encoded(form)), "Müßig");

  const std::string number = std::to_string(highest_number + 1);
  const Csv added = addresses_as_both_read_them();
  EXPECT_EQ(added.rows.size(), before.rows.size() + 1);
  const Row* stored = added.row_where("LftNr", number);
  ASSERT_NE(stored, nullptr) << csv_text(added);
  for (const AddressField& field : kNewAddress) {
    if (!field.read_back) continue;
    EXPECT_EQ((*stored)[added.column(field.name)], field.read_back) << field.name;
  }
  const std::pair<const char*, std::string> kSetBySave[] = {{"KundenNr", std::to_string(customer_number)},
                                                            {"Aktiv", "true"},
                                                            {"Gewerbe", "false"},
                                                            {"Mitarbeiter", std::to_string(employee("Nummer"))},
                                                            {"AktDatum", std::string(kNow)}};
  for (const auto& [field, value] : kSetBySave) EXPECT_EQ((*stored)[added.column(field)], value) << field;
  const Row* our_stored = our_addresses_.row_where("LftNr", number);
  ASSERT_NE(our_stored, nullptr);
  EXPECT_EQ((*our_stored)[our_addresses_.column("Bemerkung")], "Rückruf erwünscht, ab 17 Uhr");
  expect_secondary_indexes(added);
  expect_consistent();

  // A change of an existing address in place: it becomes a customer too, which moves its
  // IKundenNr entry; every other address stays as it was, where it was.
  const auto changed_at = std::find_if(added.rows.begin(), added.rows.end(), [&](const Row& row) {
    return row[added.column("KundenNr")] == "0" && row[added.column("Aktiv")] == "true";
  });
  ASSERT_NE(changed_at, added.rows.end());
  Row expected_row = *changed_at;
  const std::string changed_number = expected_row[added.column("LftNr")];
  const std::vector<FormField> change = {{"Benutzer", "DEMO"},
                                         {"Password", "GAST"},
                                         {"LftNr", changed_number},
                                         {"KundenNr", "0"},
                                         {"Kunde", "ON"},
                                         {"Anfrage", "Speichern"},
                                         {"Name", "Größer-Weiß"},
                                         {"Stadt", "Düsseldorf"},
                                         {"Telefon1", "98 76 54"},
                                         {"Internet", expected_row[added.column("Internet")]},
                                         {"Gewerbe", expected_row[added.column("Gewerbe")] == "true" ? "ON" : ""}};
  expect_customer_page(post("/aendern", url_encoded(change)), "Größer-Weiß");

  const std::pair<const char*, std::string> kChanged[] = {{"Name", "Größer-Weiß"},
                                                          {"Stadt", "Düsseldorf"},
                                                          {"Telefon1", "98 76 54"},
                                                          {"KundenNr", std::to_string(customer_number + 1)},
                                                          {"AktDatum", std::string(kNow)}};
  for (const auto& [field, value] : kChanged) expected_row[added.column(field)] = value;
  Csv expected = added;
  expected.rows[static_cast<std::size_t>(changed_at - added.rows.begin())] = expected_row;
  const Csv changed = addresses_as_both_read_them();
  EXPECT_TRUE(csv_text(changed) == csv_text(expected))
      << "expected, then pxlib's read: " << first_difference(csv_text(expected), csv_text(changed));
  expect_secondary_indexes(changed);
  expect_consistent();
}

}  // namespace
}  // namespace tessaro::agendo::interop
