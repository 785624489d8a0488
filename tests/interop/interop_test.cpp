// Our Paradox engine against Debian's pxlib, an implementation none of us wrote:
//  - tables we build (every field type pxlib reads, keyed and unkeyed, many blocks, several block
//    sizes, code pages with umlauts, encrypted) read the same through pxlib as through our
//    `pdxtool dump`;
//  - the demo office's tables read the same through both;
//  - tables pxlib writes read the same through our reader as through pxlib, and hold what pxlib
//    was given.
// pxlib's memo and blob reading is broken in the packaged build, so no table here has memo,
// blob, OLE or graphic fields (pxlib_dump refuses them).
#include <unistd.h>

#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"
#include "agendo/table/storage.h"
#include "tests/interop/dump_difference.h"
#include "tests/support/program_run.h"
#include "tools/pdxtool/demo_office.h"
#include "tests/support/temporary_folder.h"

namespace tessaro::agendo {
namespace {

using table::FieldDef;
using table::FieldType;
using table::Record;
using table::TableDef;
using table::Value;

using interop::first_difference;
using Output = tessaro_test::ProgramRun;

class Interop : public ::testing::Test {
 protected:
  Output pdxtool_dump(const std::filesystem::path& file, const std::string& password = "") {
    std::vector<std::string> args = {PDXTOOL_PROGRAM, "dump", file.string()};
    if (!password.empty()) args.insert(args.end(), {"--password", password});
    return tessaro_test::run_program(args, ".", {}, "");
  }
  // Takes no password: pxlib's program gets an encrypted table without one and must still print
  // the same lines as pdxtool.
  Output pxlib_dump(const std::filesystem::path& file) {
    return tessaro_test::run_program({PXLIB_DUMP_PROGRAM, file.string()}, ".", {}, "");
  }

  // Must stay above dir_, which is initialised from it: members are set up in the order of their
  // declaration.
  tessaro_test::TemporaryFolder temporary_{"interop"};
  std::filesystem::path dir_ = temporary_.path();
};

std::string first_lines(const std::string& text, int count) {
  std::size_t end = 0;
  for (int i = 0; i < count && end != std::string::npos; ++i) end = text.find('\n', end + (i ? 1 : 0));
  return text.substr(0, end == std::string::npos ? text.size() : end + 1);
}

// ------------------------------------------------------------------ tables we build

// Texts every code page of the cases holds (437 and 1252), with the characters CSV quotes.
constexpr const char* kTexts[] = {"Müller", "Jäger, \"Hans\"", "Straße 5", "Öl & Gas", "Zürich\nZeile 2", "Café"};
// Twelve values against a NULL wherever i % 11 is 10: the two cycles drift apart, so a value
// hidden once turns up later. Record 10 would take 3.0 but is NULL; record 22 gets it.
constexpr double kDoubles[] = {0.1,    -123.456,  1e-7, 1e21,     12345678.9,
                               1234.5, 0.0,       -0.0, 2.5e-300, 1.7976931348623157e308,
                               3.0,    -2.0 / 3.0};

DateTime day(int year, int month, int d) { return *make_date(year, month, d); }

std::string decimal_text(std::int64_t units, int scale) {
  const bool negative = units < 0;
  std::string digits = std::to_string(negative ? -units : units);
  if (scale > 0) {
    // Pads with zeros until a digit stands before the point: 5 at scale 2 becomes 005, then 0.05.
    // The size test also keeps the unsigned subtraction from wrapping.
    if (digits.size() <= static_cast<std::size_t>(scale)) digits.insert(0, scale + 1 - digits.size(), '0');
    digits.insert(digits.size() - scale, ".");
  }
  return (negative ? "-" : "") + digits;
}

// The value of field `field` in record i: varied, with NULLs and the extremes of each type.
Value varied_value(const FieldDef& field, int i) {
  switch (field.type) {
    case FieldType::Alpha:
      if (i % 9 == 8) return std::monostate{};
      return std::string(kTexts[i % std::size(kTexts)]) + " " + std::to_string(i);
    // Climbs by 37 a record from -32767, the lowest result possible: -32768 would be stored as
    // zero bytes, which Paradox takes for NULL.
    case FieldType::Short: return std::int64_t{(i * 37) % 65535 - 32767};
    case FieldType::Long:
      // The extremes fall on records 1 and 2, so with this field as key the records reach create
      // out of key order: -1000000, 2147483647, -2147483647, then -976243.
      if (i == 1) return std::int64_t{2147483647};
      if (i == 2) return std::int64_t{-2147483647};
      return std::int64_t{i} * 7919 - 1000000;
    case FieldType::AutoInc: return std::int64_t{i + 1};
    case FieldType::Currency:
    case FieldType::Number:
      if (i % 11 == 10) return std::monostate{};
      return kDoubles[i % std::size(kDoubles)];
    case FieldType::Date:
      if (i == 3) return day(1, 1, 1);
      if (i == 4) return day(9999, 12, 31);
      if (i % 13 == 12) return std::monostate{};
      return DateTime{day(1899, 12, 30).days + i * 97.0};
    case FieldType::Time: return DateTime{static_cast<double>((std::int64_t{i} * 3723456) % 86400000) / 86400000.0};
    case FieldType::Timestamp:
      if (i % 10 == 9) return std::monostate{};
      // Needs the 64-bit product: from record 471 on, i * 4567891 no longer fits an int
      // (2151476661 against 2147483647).
      return DateTime{day(2026, 12, 14).days - 3000 + i * 7.0 +
                      static_cast<double>((std::int64_t{i} * 4567891) % 86400000) / 86400000.0};
    case FieldType::Logical:
      if (i % 3 == 0) return std::monostate{};
      return i % 3 == 1;
    case FieldType::Bcd:
      if (i % 7 == 6) return std::monostate{};
      // The field's size serves as its number of decimals. Record 40 gives 493800 - 500000 =
      // -6200, so -62.00 at size 2 and -6200 at size 0.
      return decimal_text(std::int64_t{i} * 12345 - 500000, field.size);
    case FieldType::Bytes: {
      // pxlib reads a bytes value whose first byte is 0 as NULL: ours start with a non-zero byte.
      std::string bytes(static_cast<std::size_t>(field.size), '\0');
      // The first byte runs from 0x11 to 0xD8 (0x11 + 199), so it fits a byte and is never 0.
      // Later bytes may be 0, which shows whether a reader cuts the value there.
      for (std::size_t b = 0; b < bytes.size(); ++b)
        bytes[b] = static_cast<char>(b == 0 ? 0x11 + i % 200 : (i * 31 + b * 7) % 256);
      return bytes;
    }
    default: return std::monostate{};
  }
}

// Key fields never stay empty.
Value value_for(const FieldDef& field, int i, bool key) {
  Value value = varied_value(field, i);
  // The next record's value will do, since no type with a case of its own above is NULL twice in a
  // row. Record 12 of a Date key takes the date of record 13, so the two share it.
  if (key && table::is_null(value)) value = varied_value(field, i + 1);
  // The number keeps the key unique where two records share a date. As text, "Schlüssel 10" sorts
  // before "Schlüssel 2", so these records too arrive out of key order.
  if (key && field.type == FieldType::Alpha) value = "Schlüssel " + std::to_string(i);
  return value;
}

// One table to build. key_fields counts from the front of fields, so the key's fields must be
// listed first; at least two fields are needed, as the test looks for the second one's name.
struct BuiltCase {
  const char* name;
  std::vector<FieldDef> fields;
  int key_fields;
  int block_size_kb;
  int code_page;
  const char* password;
  int records;
  std::vector<table::IndexDef> indexes;
};

// The last member is the length for Alpha and Bytes and the number of decimals for Bcd; the other
// types leave it 0. The two Bcd fields take decimal_text through both its forms, with and without
// a point.
const std::vector<FieldDef> kAllTypes = {{"Nr", FieldType::Long, 0},     {"Name", FieldType::Alpha, 40},
                                         {"Kurz", FieldType::Short, 0},  {"Betrag", FieldType::Currency, 0},
                                         {"Wert", FieldType::Number, 0}, {"Datum", FieldType::Date, 0},
                                         {"Zeit", FieldType::Time, 0},   {"Stempel", FieldType::Timestamp, 0},
                                         {"Ja", FieldType::Logical, 0},  {"Zähler", FieldType::AutoInc, 0},
                                         {"Preis", FieldType::Bcd, 2},   {"Größe", FieldType::Bcd, 0},
                                         {"Roh", FieldType::Bytes, 6}};

// kAllTypes must stay defined above this array, whose cases copy it: within one source file such
// objects are initialised in the order of their definitions.
const BuiltCase kBuiltCases[] = {
    {"keyed_all_types_many_blocks", kAllTypes, 1, 2, 1252, "", 500, {{"IName", {"Name"}, false}}},
    {"unkeyed_all_types_1k_blocks", kAllTypes, 0, 1, 1252, "", 300, {}},
    {"composite_key_16k_blocks",
     {{"Name", FieldType::Alpha, 40}, {"Datum", FieldType::Date, 0}, {"Wert", FieldType::Number, 0}},
     2,
     16,
     1252,
     "",
     2000,
     {}},
    {"code_page_437", {{"Nr", FieldType::Long, 0}, {"Straße", FieldType::Alpha, 30}}, 1, 4, 437, "", 50, {}},
    {"encrypted",
     {{"Nr", FieldType::Long, 0}, {"Name", FieldType::Alpha, 40}, {"Betrag", FieldType::Currency, 0}},
     1,
     2,
     1252,
     "Geheim",
     400,
     {}},
    {"empty", {{"Nr", FieldType::Long, 0}, {"Name", FieldType::Alpha, 40}}, 1, 2, 1252, "", 0, {}},
};

// Writes each case through the storage, then has two separate programs read the same file. Equal
// dumps show that both understand the file alike, not that it holds the values handed to create.
TEST_F(Interop, PxlibReadsWhatWeBuildAsPdxtoolDumpsIt) {
  const auto storage = table::make_paradox_storage();
  for (const BuiltCase& c : kBuiltCases) {
    SCOPED_TRACE(c.name);
    TableDef def;
    def.fields = c.fields;
    def.key_field_count = c.key_fields;
    def.block_size_kb = c.block_size_kb;
    def.code_page = c.code_page;
    def.password = c.password;
    def.indexes = c.indexes;
    std::vector<Record> records;
    for (int i = 0; i < c.records; ++i) {
      Record r;
      for (std::size_t f = 0; f < def.fields.size(); ++f)
        r.push_back(value_for(def.fields[f], i, static_cast<int>(f) < def.key_field_count));
      records.push_back(std::move(r));
    }
    const std::string file = std::string(c.name) + ".db";
    storage->create(dir_.string() + "/", file, def, records);

    const Output ours = pdxtool_dump(dir_ / file, c.password);
    const Output theirs = pxlib_dump(dir_ / file);
    // ASSERT leaves the whole test, so after a program fails the remaining cases are not run; a
    // mere difference in the dumps lets the loop go on.
    ASSERT_EQ(ours.exit_code, 0) << ours.errors;
    ASSERT_EQ(theirs.exit_code, 0) << theirs.errors;
    // Compared inside EXPECT_TRUE so that a failure prints the one line from first_difference and
    // not two dumps of up to 2000 records.
    EXPECT_TRUE(ours.output == theirs.output) << first_difference(ours.output, theirs.output);
    // Two empty outputs would be equal as well: the second field's name proves that a header was
    // printed, even for the table without records.
    EXPECT_NE(ours.output.find(c.fields[1].name), std::string::npos) << first_lines(ours.output, 3);
    table::OpenOptions options;
    if (*c.password) options.passwords = {c.password};
    EXPECT_EQ(storage->open(dir_.string() + "/", file, options)->record_count(), c.records);
  }
}

// The demo office's tables, as the module reads them (Adressen.db has a memo field: not here).
TEST_F(Interop, PxlibReadsTheDemoOffice) {
  const demo::DemoOffice office = demo::build_demo_office({demo::DemoScale::Small, day(2026, 12, 14), 2026, 20261214});
  const auto storage = table::make_paradox_storage();
  demo::write_demo_office(office, *storage, dir_);
  for (const char* file : {"Mitarb.db", "Termin.db", "post.db", "Webline.db", "2026/vertrags.db", "2026/gesell.db"}) {
    SCOPED_TRACE(file);
    const Output ours = pdxtool_dump(dir_ / file);
    const Output theirs = pxlib_dump(dir_ / file);
    ASSERT_EQ(ours.exit_code, 0) << ours.errors;
    ASSERT_EQ(theirs.exit_code, 0) << theirs.errors;
    EXPECT_TRUE(ours.output == theirs.output) << first_difference(ours.output, theirs.output);
  }
}

// ------------------------------------------------------------------ tables pxlib writes

// What pxlib_write puts into record i, as a dump line (see pxlib_write.c).
std::string pxlib_record_line(int i) {
  constexpr const char* kNames[] = {"Müller", "Jäger, \"Hans\"", "Straße 7", "Öztürk & Söhne", "Zoë"};
  // Without a precision, to_chars writes the shortest digits that read back as the same double, so
  // 9.0 becomes 9. It adds no terminating zero, hence the string built from its end pointer.
  const auto shortest = [](double v) {
    char buffer[64];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
  };
  const auto date = [](DateTime d) {
    const CivilDate c = civil_date(d);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", c.year, c.month, c.day);
    return std::string(buffer);
  };
  const auto time = [](std::int64_t ms) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60));
    std::string text = buffer;
    if (ms % 1000 != 0) {
      std::snprintf(buffer, sizeof buffer, ".%03lld", static_cast<long long>(ms % 1000));
      text += buffer;
    }
    return text;
  };
  const DateTime d{day(2026, 12, 14).days + i - 150};
  std::string name;
  if (i % 7 != 6) {
    name = std::string(kNames[i % 5]) + " " + std::to_string(i);
    // Only the second name needs CSV quoting. A quote inside is doubled, so record 1 becomes
    // "Jäger, ""Hans"" 1", outer quotes included.
    if (name.find_first_of(",\"") != std::string::npos) {
      std::string quoted = "\"";
      for (char ch : name) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
      name = quoted + "\"";
    }
  }
  char raw[16];
  // Four bytes as hex digits: record 255 gives 47ab00ff. The first byte is never 0 (0x10 to 0xD7),
  // while the third always is, so a reader that stops at a zero byte is noticed.
  std::snprintf(raw, sizeof raw, "%02xab00%02x", 0x10 + i % 200, i % 256);
  // The parts must follow the order of the header in pxlib_expected_dump. Nothing between two
  // commas is a NULL: Wert in every fifth record, Ja in every third.
  return std::to_string(i + 1) + "," + name + "," + std::to_string(i - 150) + "," + shortest(i * 1.25 - 3.5) + "," +
         (i % 5 == 4 ? "" : shortest(i / 8.0 + 0.1)) + "," + date(d) + "," +
         time((std::int64_t{i} * 61001) % 86400000) + "," + date(d) + " " + time(std::int64_t{i} * 37000) + "," +
         (i % 3 == 0   ? ""
          : i % 3 == 1 ? "true"
                       : "false") +
         "," + std::to_string(i + 1) + "," + raw + "\n";
}

std::string pxlib_expected_dump() {
  std::string text = "Nr,Name,Zahl,Betrag,Wert,Datum,Zeit,Stempel,Ja,Zähler,Roh\n";
  // One text serves all three files: the key Nr is i + 1 and rises with i, so the keyed table's
  // order is also the order of writing.
  for (int i = 0; i < 300; ++i) text += pxlib_record_line(i);
  return text;
}

TEST_F(Interop, WeReadWhatPxlibWrites) {
  const Output wrote = tessaro_test::run_program({PXLIB_WRITE_PROGRAM, dir_.string()}, ".", {}, "");
  ASSERT_EQ(wrote.exit_code, 0) << wrote.errors;
  const std::string expected = pxlib_expected_dump();

  struct Case {
    const char* file;
    const char* password;
  };
  for (const Case c : {Case{"PXPLAIN.DB", ""}, Case{"PXCRYPT.DB", "Geheim"}, Case{"PXKEYED.DB", ""}}) {
    SCOPED_TRACE(c.file);
    const Output ours = pdxtool_dump(dir_ / c.file, c.password);
    ASSERT_EQ(ours.exit_code, 0) << ours.errors;
    // Each reader is held against the computed text, not just against the other, so a failure
    // tells which of them went wrong.
    EXPECT_TRUE(ours.output == expected) << first_difference(ours.output, expected);
    const Output theirs = pxlib_dump(dir_ / c.file);
    ASSERT_EQ(theirs.exit_code, 0) << theirs.errors;
    EXPECT_TRUE(theirs.output == expected) << first_difference(theirs.output, expected);
  }

  // Through the storage, as the module opens tables: names without regard to case, the key.
  const auto storage = table::make_paradox_storage();
  const auto keyed = storage->open(dir_.string() + "/", "pxkeyed.db", {});
  EXPECT_EQ(keyed->record_count(), 300);
  EXPECT_EQ(keyed->definition().key_field_count, 1);
  auto cursor = keyed->cursor("");
  // Key 123 belongs to i = 122: 122 % 5 = 2 picks the third name, and 122 % 7 = 3 leaves it
  // filled.
  const Value key[] = {std::int64_t{123}};
  ASSERT_TRUE(cursor->seek(key, table::SeekMode::Exact));
  EXPECT_EQ(cursor->record()[1], Value(std::string("Straße 7 122")));
  const auto encrypted = storage->open(dir_.string() + "/", "PXCRYPT.DB", {{"Geheim"}, {}});
  EXPECT_EQ(encrypted->record_count(), 300);
}

// ------------------------------------------------------------------ values outside their range

// Values no program of ours writes, as damage or a faulty program leaves them: a number that is
// NaN or infinite, a time of 0xFF bytes. pxlib_dump prints them (it overflowed its stack on a NaN),
// our dump shows the same (a time as stored, not clamped into the day), and check names each.
TEST_F(Interop, ValuesOutsideTheirRangeReadAlikeAndCheckNamesThem) {
  TableDef def;
  def.fields = {{"Nr", FieldType::Long, 0},
                {"Wert", FieldType::Number, 0},
                {"Betrag", FieldType::Currency, 0},
                {"Zeit", FieldType::Time, 0}};
  std::vector<Record> records;
  for (int i = 0; i < 4; ++i) records.push_back({std::int64_t{i + 1}, 1.5, 2.25, DateTime{0.5}});
  table::make_paradox_storage()->create(dir_.string() + "/", "odd.db", def, records);
  const auto file = dir_ / "odd.db";
  std::string bytes = tessaro_test::read_file(file);
  // The header's length is a little-endian 16-bit number at offset 2; the first block follows the
  // header. The casts keep a byte above 0x7F from being sign-extended where char is signed.
  const std::size_t header = static_cast<unsigned char>(bytes[2]) | (static_cast<unsigned char>(bytes[3]) << 8);
  const auto put = [&](int record, std::size_t offset, std::string_view stored) {
    // After the block's 6-byte head the records lie end to end, 24 bytes each: Nr at 0, Wert at 4,
    // Betrag at 12, Zeit at 20. put(3, 20, ...) thus writes at header + 6 + 72 + 20. Changing the
    // fields above moves these offsets.
    bytes.replace(header + 6 + static_cast<std::size_t>(record) * 24 + offset, stored.size(), stored);
  };
  using namespace std::string_view_literals;
  // Numbers are stored big-endian, a positive one with its sign bit flipped, a negative one with
  // all bits inverted: a NaN starting 7F F8 is stored as FF F8. The sv suffix keeps the length; a
  // plain literal would end at its first zero byte.
  put(0, 4, "\xFF\xF8\x00\x00\x00\x00\x00\x00"sv);   // NaN
  put(1, 4, "\x00\x07\xFF\xFF\xFF\xFF\xFF\xFF"sv);   // -NaN
  put(2, 12, "\xFF\xF0\x00\x00\x00\x00\x00\x00"sv);  // infinity
  put(3, 12, "\x00\x0F\xFF\xFF\xFF\xFF\xFF\xFF"sv);  // -infinity
  put(3, 20, "\xFF\xFF\xFF\xFF"sv);                  // 2147483647 ms
  // The unnamed stream closes at the end of this statement, so the bytes are written out before
  // the programs below open the file.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;

  const Output ours = pdxtool_dump(file);
  const Output theirs = pxlib_dump(file);
  ASSERT_EQ(ours.exit_code, 0) << ours.errors;
  ASSERT_EQ(theirs.exit_code, 0) << theirs.errors;
  EXPECT_EQ(ours.output,
            "Nr,Wert,Betrag,Zeit\n1,nan,2.25,12:00:00\n2,-nan,2.25,12:00:00\n3,1.5,inf,12:00:00\n"
            "4,1.5,-inf,596:31:23.647\n");
  EXPECT_TRUE(ours.output == theirs.output) << first_difference(ours.output, theirs.output);
  const Output check = tessaro_test::run_program({PDXTOOL_PROGRAM, "check", file.string()}, ".", {}, "");
  EXPECT_EQ(check.exit_code, 1);
  // check numbers records from 1, put from 0. Record 4 holds two odd values and both must be
  // named, so a check that stopped at a record's first finding would fail here.
  for (const char* words : {"odd.db, block 1, record 1: field 'Wert' holds not a number (NaN)",
                            "odd.db, block 1, record 2: field 'Wert' holds not a number (NaN)",
                            "odd.db, block 1, record 3: field 'Betrag' holds an infinite number",
                            "odd.db, block 1, record 4: field 'Betrag' holds an infinite number",
                            "odd.db, block 1, record 4: field 'Zeit' holds a time outside the day (2147483647 ms)"})
    EXPECT_NE(check.output.find(words), std::string::npos) << words << "\n" << check.output;
}

}  // namespace
}  // namespace tessaro::agendo
