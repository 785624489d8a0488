// Changes in place: inserts, deletes and key changes on tables with one to three key fields keep
// the records, the .PX, the secondary index and the counts right (check_table), leave the blocks
// they do not touch as they were, and stay readable by pxlib.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "common/errors.h"
#include "paradox/table_facts.h"
#include "paradox/txn/journal.h"
#include "paradox/storage.h"
#include "tests/support/table_records.h"
#include "tests/support/temporary_folder.h"

namespace tessaro::paradox {
namespace {

namespace fs = std::filesystem;
using tessaro_test::records_in;

// Tables whose records are made from a number n, their keys ordered like n.
struct Shape {
  // Equal to def.key_field_count; key_of takes this many leading values of a record as its key.
  int key_fields;
  TableDef def;
  // The key it makes must grow with n: the tests compare a std::map ordered by n with the table's
  // primary order, record by record.
  Record (*make)(int n, const std::string& note);
};

// An empty text is stored as no value.
Value text(const std::string& note) { return note.empty() ? Value{} : Value{note}; }

// Leading zeros make text order follow number order: padded(7, 3) is "007" and sorts before "012".
// A number wider than `width` is kept whole.
std::string padded(int value, int width) {
  std::string text = std::to_string(value);
  return std::string(static_cast<std::size_t>(std::max<int>(0, width - static_cast<int>(text.size()))), '0') + text;
}

// Taking n % 7 leaves seven different values of "Ort", so the secondary index holds many records
// under one value. Quarters such as 101 / 4.0 = 25.25 are exact in a double, so records can be
// compared for equality.
Record one_key(int n, const std::string& note) {
  return {std::int64_t{n}, "Name " + std::to_string(n), "Ort" + std::to_string(n % 7), text(note), n / 4.0};
}
// Splits n over group and number: 101 becomes "G002" and 21, as 2 * 40 + 21 = 101. The padding
// keeps the groups in the order of n.
Record two_keys(int n, const std::string& note) {
  return {"G" + padded(n / 40, 3), std::int64_t{n % 40}, "Name " + std::to_string(n), "Ort" + std::to_string(n % 7),
          text(note)};
}
// The hundreds of n go to the date, the tens to the time and the units to the number: 257 gives
// day 45002, 5/24 of a day and 7. The integer divisions are meant, as a fraction in the date would
// break up the key.
Record three_keys(int n, const std::string& note) {
  return {DateTime{45000.0 + n / 100}, DateTime{(n / 10 % 10) / 24.0}, std::int64_t{n % 10},
          "Ort" + std::to_string(n % 7), text(note)};
}

// The fields of each definition must stand in the order in which its make function lists the
// values. Blocks of 1 KB hold only a few records, so short lists of steps are enough to split
// blocks and to empty them.
std::vector<Shape> shapes() {
  std::vector<Shape> out;
  {
    TableDef def;
    def.fields = {{"Nr", FieldType::Long, 0},
                  {"Name", FieldType::Alpha, 20},
                  {"Ort", FieldType::Alpha, 12},
                  {"Notiz", FieldType::Alpha, 60},
                  {"Wert", FieldType::Number, 0}};
    def.key_field_count = 1;
    def.indexes = {{"IOrt", {"Ort"}, false}};
    def.block_size_kb = 1;
    out.push_back({1, def, one_key});
  }
  {
    TableDef def;
    def.fields = {{"Gruppe", FieldType::Alpha, 8},
                  {"Nr", FieldType::Short, 0},
                  {"Name", FieldType::Alpha, 20},
                  {"Ort", FieldType::Alpha, 12},
                  {"Notiz", FieldType::Alpha, 60}};
    def.key_field_count = 2;
    def.indexes = {{"IOrt", {"Ort"}, false}};
    def.block_size_kb = 1;
    out.push_back({2, def, two_keys});
  }
  {
    TableDef def;
    def.fields = {{"Tag", FieldType::Date, 0},
                  {"Zeit", FieldType::Time, 0},
                  {"Nr", FieldType::Long, 0},
                  {"Ort", FieldType::Alpha, 12},
                  {"Notiz", FieldType::Alpha, 60}};
    def.key_field_count = 3;
    def.indexes = {{"IOrt", {"Ort"}, false}};
    def.block_size_kb = 1;
    out.push_back({3, def, three_keys});
  }
  return out;
}

enum class Op { Insert, Remove, MoveKey, Edit };
// One change to the table. For Remove, MoveKey and Edit, n must be in the table at that point; for
// Insert, and for `to`, the number must be free.
struct Step {
  Op op;
  int n;
  int to = 0;  // MoveKey: the new number
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

// Both ends are included and the step is 2, so `from` has to be even to meet the starting records.
// removals(106, 152) removes (152 - 106) / 2 + 1 = 24 neighbours; with at most 12 records to a
// block, 24 in a row cover at least one whole block wherever the blocks begin.
std::vector<Step> removals(int from, int to) {
  std::vector<Step> steps;
  for (int n = from; n <= to; n += 2) steps.push_back({Op::Remove, n});
  return steps;
}

// The tables start with the even numbers 10..298 (145 records in full 1 KB blocks of 9 to 12).
const Case kCases[] = {
    {"insert at the start", {{Op::Insert, 1}}},
    {"insert in the middle splits a full block", {{Op::Insert, 101}}},
    {"insert at the end starts a new block", {{Op::Insert, 301}, {Op::Insert, 303}}},
    {"insert into a block with room", {{Op::Remove, 100}, {Op::Insert, 99}}},
    {"repeated splits",
     {{Op::Insert, 101},
      {Op::Insert, 103},
      {Op::Insert, 105},
      {Op::Insert, 107},
      {Op::Insert, 109},
      {Op::Insert, 111},
      {Op::Insert, 113},
      {Op::Insert, 115},
      {Op::Insert, 117},
      {Op::Insert, 97}}},
    {"delete that empties a middle block", removals(106, 152)},
    {"delete that empties block 1", removals(10, 32)},
    {"delete that empties the last block", removals(298 - 46, 298)},
    {"freed blocks are used again",
     [] {
       auto steps = removals(106, 152);
       // Ten new records, 301 to 319, go in behind the last key after the removals have freed a
       // block.
       for (int n = 301; n < 320; n += 2) steps.push_back({Op::Insert, n});
       return steps;
     }()},
    {"delete everything, insert again",
     [] {
       // Removes all 145 starting records. The insert of 50 then meets an empty table, and the
       // insert of 7 has to go in front of the only record.
       auto steps = removals(10, 298);
       steps.push_back({Op::Insert, 50});
       steps.push_back({Op::Insert, 7});
       return steps;
     }()},
    {"key change moves the record", {{Op::MoveKey, 20, 251}, {Op::MoveKey, 280, 5}, {Op::MoveKey, 150, 151}}},
    {"edit keeping the key", {{Op::Edit, 10}, {Op::Edit, 150}, {Op::Edit, 298}}},
};

// Relies on the key fields being the first fields of the table, as they are in these shapes.
std::vector<Value> key_of(const Shape& shape, const Record& record) {
  return std::vector<Value>(record.begin(), record.begin() + shape.key_fields);
}

// pxlib's reading of a table as CSV, by the program built beside this test (tests/interop; the
// build has it wherever Debian's pxlib-dev is installed, as in CI: its absence fails).
std::optional<std::string> pxlib_dump(const fs::path& table) {
  // Goes by the path of the running test, not the working directory, so the program is found from
  // wherever the test is started.
  const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "pxlib_dump";
  if (!fs::exists(program)) {
    ADD_FAILURE() << "no " << program << " to compare with pxlib (package pxlib-dev; build the target pxlib_dump)";
    return std::nullopt;
  }
  const std::string command = program.string() + " '" + table.string() + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  // An empty result makes the callers skip the comparison; it stands for "could not compare", not
  // for "different".
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  // A dump that ends with an error returns a text instead of nullopt, so the caller compares it
  // with our CSV and fails.
  if (::pclose(pipe) != 0) return "pxlib_dump failed";
  return out;
}

class InPlaceTest : public ::testing::Test {
 protected:
  // A fresh folder (again empty when asked for again), in memory where it can be: the tests sync
  // after every change.
  std::string folder(const std::string& name) {
    const fs::path path = scratch_.path() / name;
    fs::remove_all(path);
    fs::create_directories(path);
    return path.string();
  }
  // Declared before storage_, so it is destroyed after it: the storage is gone before its folder
  // is.
  tessaro_test::TemporaryFolder scratch_{"inplace", tessaro_test::memory_backed_folder()};

  std::unique_ptr<Storage> storage_ = make_paradox_storage();
};

// "" when the records are the same, else where they first differ (short, for failure messages).
std::string difference(const std::vector<Record>& got, const std::vector<Record>& want) {
  // Compares the common part first, so a missing record shows up as the first place where the two
  // lists part; the counts are reported only when that part is equal.
  for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
    if (got[i] != want[i]) {
      return "record " + std::to_string(i) + " differs: " + ::testing::PrintToString(got[i]) + " instead of " +
             ::testing::PrintToString(want[i]);
    }
  }
  if (got.size() != want.size())
    return std::to_string(got.size()) + " records instead of " + std::to_string(want.size());
  return "";
}

// A file that cannot be opened reads as an empty string.
std::string file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Every record, read along the primary order.
TEST_F(InPlaceTest, CasesKeepTablesConsistent) {
  // Each of the twelve cases runs on a new table of each of the three shapes, while a map is
  // changed in step with the table and says what it must hold.
  for (const Shape& shape : shapes()) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(shape.key_fields) + " key fields");
      const std::string dir = folder("cases");
      // Keyed by n. As the shapes' keys grow with n, walking the map gives the records in primary
      // order.
      std::map<int, Record> expected;
      std::vector<Record> initial;
      for (int n = 10; n <= 298; n += 2) {
        expected[n] = shape.make(n, "");
        initial.push_back(expected[n]);
      }
      storage_->create(dir, "T.DB", shape.def, initial);
      auto table = storage_->open(dir, "T.DB", {});
      for (const Step& step : c.steps) {
        // Made anew for each step, so no position is carried over from before a change.
        auto cursor = table->cursor("");
        switch (step.op) {
          case Op::Insert:
            table->insert(shape.make(step.n, "neu"), "");
            expected[step.n] = shape.make(step.n, "neu");
            break;
          case Op::Remove:
            // The key comes from the model, and at() throws when a case names a number that is not
            // in the table, so a mistake in the list of steps does not go unnoticed.
            ASSERT_TRUE(cursor->seek(key_of(shape, expected.at(step.n)), SeekMode::Exact));
            table->remove(*cursor, "");
            expected.erase(step.n);
            break;
          case Op::MoveKey:
            ASSERT_TRUE(cursor->seek(key_of(shape, expected.at(step.n)), SeekMode::Exact));
            table->update(*cursor, shape.make(step.to, "verschoben"), "");
            // The old number has to leave the model as well: a key change moves the one record and
            // must not leave a second behind.
            expected.erase(step.n);
            expected[step.to] = shape.make(step.to, "verschoben");
            break;
          case Op::Edit:
            ASSERT_TRUE(cursor->seek(key_of(shape, expected.at(step.n)), SeekMode::Exact));
            table->update(*cursor, shape.make(step.n, "geändert"), "");
            expected[step.n] = shape.make(step.n, "geändert");
            break;
        }
        // Checked after each step, not just at the end, so a failure points to the step that did
        // the damage, and damage mended by a later step is seen too.
        const auto report = check_table(fs::path(dir) / "T.DB", {});
        ASSERT_TRUE(report.ok) << ::testing::PrintToString(report.problems);
      }
      std::vector<Record> want;
      for (const auto& [n, record] : expected) want.push_back(record);
      EXPECT_EQ(difference(records_in(*table), want), "");
      // A second table object has to read the same from the files, so a change that lived only in
      // the first object would show. The name in small letters also checks that tables are found
      // without regard to case.
      EXPECT_EQ(difference(records_in(*storage_->open(dir, "t.db", {})), want), "");
      // Only the count is compared, because the index orders the records by "Ort" and not by n.
      EXPECT_EQ(records_in(*table, "IOrt").size(), want.size());
      if (const auto pxlib = pxlib_dump(fs::path(dir) / "T.DB")) {
        std::ostringstream ours;
        dump_csv(fs::path(dir) / "T.DB", ours, {});
        EXPECT_EQ(*pxlib, ours.str());
      }
    }
  }
}

// Starts from an empty table and makes 300 rounds of changes. A number that is not in the table is
// inserted; one that is there is moved to another key about one time in three and removed
// otherwise, so the table both grows and shrinks.
TEST_F(InPlaceTest, RandomChangesMatchAModel) {
  for (const Shape& shape : shapes()) {
    SCOPED_TRACE(std::to_string(shape.key_fields) + " key fields");
    const std::string dir = folder("random");
    std::map<int, Record> expected;
    storage_->create(dir, "R.DB", shape.def, {});
    auto table = storage_->open(dir, "R.DB", {});
    // Fixed seeds, 8 to 10 for the three shapes, make a failure repeatable. The generator's
    // sequence is set by the C++ standard, while that of the library's distributions is not, so
    // plain remainders are taken.
    std::mt19937 random(7 + shape.key_fields);
    for (int round = 0; round < 300; ++round) {
      const int n = static_cast<int>(random() % 600);
      auto cursor = table->cursor("");
      const auto it = expected.find(n);
      if (it == expected.end()) {
        table->insert(shape.make(n, "r" + std::to_string(round)), "");
        expected[n] = shape.make(n, "r" + std::to_string(round));
      } else if (random() % 3 == 0) {
        const int to = static_cast<int>(random() % 600);
        ASSERT_TRUE(cursor->seek(key_of(shape, it->second), SeekMode::Exact));
        // A key that is taken must be refused. The model is left alone, so the later comparisons
        // also show whether the refused update changed anything. Where `to` equals n the record
        // only gets a new note, which is allowed.
        if (expected.count(to) != 0 && to != n) {
          EXPECT_THROW(table->update(*cursor, shape.make(to, "x"), ""), KeyViolation);
          continue;
        }
        table->update(*cursor, shape.make(to, "m"), "");
        // Erased before the new entry is set: where `to` equals n, the other order would drop the
        // record from the model.
        expected.erase(n);
        expected[to] = shape.make(to, "m");
      } else {
        ASSERT_TRUE(cursor->seek(key_of(shape, it->second), SeekMode::Exact));
        table->remove(*cursor, "");
        expected.erase(n);
      }
      // Runs in rounds 49, 99 and so on up to 299, unless that round ended in a refused key
      // change.
      if (round % 50 == 49) {
        const auto report = check_table(fs::path(dir) / "R.DB", {});
        ASSERT_TRUE(report.ok) << ::testing::PrintToString(report.problems);
      }
    }
    std::vector<Record> want;
    for (const auto& [n, record] : expected) want.push_back(record);
    EXPECT_EQ(difference(records_in(*table), want), "");
    const auto report = check_table(fs::path(dir) / "R.DB", {});
    EXPECT_TRUE(report.ok) << ::testing::PrintToString(report.problems);
  }
}

// With one record to a block, each insert into this table needs a block of its own and each
// removal empties one, so the links between blocks and the reuse of freed blocks are exercised in
// nearly every round.
TEST_F(InPlaceTest, BlocksOfOneRecord) {
  TableDef def;  // 604-byte records: one to a 1 KB block
  // The fields take 4 + 255 + 255 + 90 = 604 bytes; two records would need 1208, more than a block
  // of 1024 holds.
  def.fields = {{"Nr", FieldType::Long, 0},
                {"A", FieldType::Alpha, 255},
                {"B", FieldType::Alpha, 255},
                {"C", FieldType::Alpha, 90}};
  def.key_field_count = 1;
  def.indexes = {{"IC", {"C"}, false}};
  def.block_size_kb = 1;
  const auto make = [](int n) {
    return Record{std::int64_t{n}, "a" + std::to_string(n), Value{}, "c" + std::to_string(n % 5)};
  };
  const std::string dir = folder("single");
  storage_->create(dir, "S.DB", def, {});
  auto table = storage_->open(dir, "S.DB", {});
  std::map<int, Record> expected;
  std::mt19937 random(99);
  for (int round = 0; round < 150; ++round) {
    // Only 80 numbers for 150 rounds, so numbers come up again, and a number that is already there
    // is removed.
    const int n = static_cast<int>(random() % 80);
    if (expected.count(n) == 0) {
      table->insert(make(n), "");
      expected[n] = make(n);
    } else {
      auto cursor = table->cursor("");
      ASSERT_TRUE(cursor->seek(std::vector<Value>{std::int64_t{n}}, SeekMode::Exact));
      table->remove(*cursor, "");
      expected.erase(n);
    }
  }
  std::vector<Record> want;
  for (const auto& [n, record] : expected) want.push_back(record);
  EXPECT_EQ(difference(records_in(*table), want), "");
  const auto report = check_table(fs::path(dir) / "S.DB", {});
  EXPECT_TRUE(report.ok) << ::testing::PrintToString(report.problems);
}

// The blocks of a file, as stored.
struct FileBlocks {
  // The bytes in front of the first block, kept apart so that a change of the header does not
  // count as a changed block.
  std::string header;
  // Entry 0 is block 1, as the files number their blocks from 1.
  std::vector<std::string> blocks;
};

// Takes the sizes from the file itself, so it serves the .DB, the .PX and the .XG0 alike. The file
// must hold a header with a block size above 0, or the loop would not move on.
FileBlocks read_blocks(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  FileBlocks out;
  // The header's length is a little-endian word at offset 2: bytes 00 08 give 2048. The casts
  // matter where char is signed, since a byte of 0x80 or more would turn into a negative number.
  const std::size_t header = static_cast<unsigned char>(bytes[2]) | (static_cast<unsigned char>(bytes[3]) << 8);
  // Byte 5 gives the block size in KB, so 1 means 1024 bytes.
  const std::size_t block = static_cast<std::size_t>(static_cast<unsigned char>(bytes[5])) * 1024;
  out.header = bytes.substr(0, header);
  for (std::size_t at = header; at < bytes.size(); at += block) out.blocks.push_back(bytes.substr(at, block));
  return out;
}

// Block numbers (1-based) that differ, blocks added at the end included.
std::set<std::size_t> changed_blocks(const FileBlocks& before, const FileBlocks& after) {
  std::set<std::size_t> changed;
  for (std::size_t i = 0; i < after.blocks.size(); ++i) {
    // The test of the length comes first and keeps before.blocks[i] from being read past its end
    // for blocks that were added.
    if (i >= before.blocks.size() || before.blocks[i] != after.blocks[i]) changed.insert(i + 1);
  }
  return changed;
}

// Compares the files before and after single changes and limits the number of blocks that may
// differ, so a change that rewrote the whole table would fail even if the records came out right.
TEST_F(InPlaceTest, UntouchedBlocksStayByteForByte) {
  const Shape shape = shapes()[0];
  const std::string dir = folder("bytes");
  std::vector<Record> initial;
  // Gives 1996 records. At 12 or fewer to a block that is more than 160 blocks, far above the
  // limits used below.
  for (int n = 10; n <= 4000; n += 2) initial.push_back(shape.make(n, ""));
  storage_->create(dir, "B.DB", shape.def, initial);
  auto table = storage_->open(dir, "B.DB", {});
  const fs::path db = fs::path(dir) / "B.DB";
  struct Expectation {
    const char* what;
    std::function<void()> change;
    std::size_t db_blocks;  // data blocks written
  };
  const auto remove_range = [&](int from, int to) {
    // Steps by 2, so both ends must be even numbers still in the table. ASSERT_TRUE leaves only
    // this lambda when it fails; the test itself goes on to the comparisons.
    for (int n = from; n <= to; n += 2) {
      auto cursor = table->cursor("");
      ASSERT_TRUE(cursor->seek(std::vector<Value>{std::int64_t{n}}, SeekMode::Exact));
      table->remove(*cursor, "");
    }
  };
  remove_range(2002, 2002);  // room in one block
  // The changes run in this order on one table, each in another part of it. A record takes 4 + 20
  // + 12 + 60 + 8 = 104 bytes, so nine fit in 1 KB and ten (1040) do not. Number 3592 stands at
  // index (3592 - 10) / 2 = 1791 = 9 * 199, the start of a block, and the nine removals up to 3608
  // empty just that block.
  const Expectation kExpectations[] = {
      {"insert into a block with room", [&] { table->insert(shape.make(2003, "x"), ""); }, 1},
      {"insert that splits a block: it, the new block, its successor's back link",
       [&] { table->insert(shape.make(1001, "x"), ""); }, 3},
      {"edit without key change",
       [&] {
         auto cursor = table->cursor("");
         ASSERT_TRUE(cursor->seek(std::vector<Value>{std::int64_t{3000}}, SeekMode::Exact));
         table->update(*cursor, shape.make(3000, "anders"), "");
       },
       1},
      {"delete that empties a block: its neighbours' links and the freed block", [&] { remove_range(3592, 3608); }, 3},
  };
  for (const auto& e : kExpectations) {
    SCOPED_TRACE(e.what);
    const FileBlocks before = read_blocks(db);
    const FileBlocks px_before = read_blocks(fs::path(dir) / "B.PX");
    const FileBlocks x_before = read_blocks(fs::path(dir) / "B.XG0");
    e.change();
    const FileBlocks after = read_blocks(db);
    // db_blocks is an upper limit. The next check asks for at least one changed block, as a change
    // that never reached the file would also stay within the limit.
    EXPECT_LE(changed_blocks(before, after).size(), e.db_blocks);
    EXPECT_GE(changed_blocks(before, after).size(), 1u);
    // Only the counted part of the header changes.
    EXPECT_EQ(before.header.substr(0x78), after.header.substr(0x78));
    // The index files get wider limits of their own, as their entries follow the records' blocks
    // and keys. A secondary index that was rebuilt in full would go beyond them.
    EXPECT_LE(changed_blocks(px_before, read_blocks(fs::path(dir) / "B.PX")).size(), 4u);
    EXPECT_LE(changed_blocks(x_before, read_blocks(fs::path(dir) / "B.XG0")).size(), 8u);
    EXPECT_TRUE(check_table(db, {}).ok);
  }
}

// Runs the same changes on a plain table and on one with a password, as memos and pictures lie in
// a .MB beside the .DB and both files have to stay right.
TEST_F(InPlaceTest, BlobsAndAutoIncrementFollowChanges) {
  for (const std::string password : {"", "GreenOrchid"}) {
    SCOPED_TRACE(password.empty() ? "plain" : "password-protected");
    TableDef def;
    def.fields = {{"Nr", FieldType::AutoInc, 0},
                  {"Text", FieldType::Memo, 20},
                  {"Bild", FieldType::Graphic, 10},
                  {"Wert", FieldType::Long, 0}};
    def.key_field_count = 1;
    def.password = password;
    const std::vector<std::string> passwords{password};
    const OpenOptions options{passwords, {}};
    const std::string dir = folder("blobs");
    storage_->create(dir, "M.DB", def, {});
    auto table = storage_->open(dir, "M.DB", options);
    const std::string long_text(5000, 'l');
    // A null in "Nr" asks for the next number, so the three inserts get 1, 2 and 3; the searches
    // below count on that. Memos of 4, 200 and 5000 bytes against a field size of 20 cover short
    // and much longer texts.
    table->insert({Value{}, std::string("kurz"), Value{}, Value{}}, "");
    table->insert({Value{}, std::string(200, 'm'), std::string("\x01\x02\x03", 3), Value{}}, "");
    table->insert({Value{}, long_text, std::string("\x04", 1), Value{}}, "");
    auto cursor = table->cursor("");
    ASSERT_TRUE(cursor->seek(std::vector<Value>{std::int64_t{2}}, SeekMode::Exact));
    EXPECT_EQ(std::get<std::string>(cursor->record()[1]), std::string(200, 'm'));
    // Replaces the memo by a longer one and drops the picture in the same edit; the checks after
    // reopening look for both.
    table->update(*cursor, {std::int64_t{2}, std::string(300, 'n'), Value{}, Value{}}, "");
    // An edit that leaves the memo as it is stores nothing new in the .MB.
    const auto mb_size = fs::file_size(fs::path(dir) / "M.MB");
    ASSERT_TRUE(cursor->seek(std::vector<Value>{std::int64_t{3}}, SeekMode::Exact));
    table->update(*cursor, {std::int64_t{3}, long_text, std::string("\x04", 1), std::int64_t{7}}, "");
    EXPECT_EQ(fs::file_size(fs::path(dir) / "M.MB"), mb_size);
    // Searched again, so that the removal does not depend on where the update left the cursor.
    ASSERT_TRUE(cursor->seek(std::vector<Value>{std::int64_t{3}}, SeekMode::Exact));
    table->remove(*cursor, "");
    table->insert({Value{}, std::string(40, 'o'), Value{}, Value{}}, "");
    EXPECT_TRUE(check_table(fs::path(dir) / "M.DB", passwords).ok);
    auto reopened = storage_->open(dir, "m.db", options);
    const auto records = records_in(*reopened);
    // Numbers 1, 2 and 4 remain: 3 was removed, and the last insert did not get its number back.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0][1], Value{std::string("kurz")});
    EXPECT_EQ(records[1][1], Value{std::string(300, 'n')});
    EXPECT_TRUE(is_null(records[1][2]));
    EXPECT_EQ(records[2][0], Value{std::int64_t{4}});  // autoinc numbers are never handed out twice
    EXPECT_EQ(records[2][1], Value{std::string(40, 'o')});
    if (!password.empty()) {
      // In a protected table the memo must not be found in the .MB as plain text.
      EXPECT_EQ(file_bytes(fs::path(dir) / "M.MB").find(std::string(40, 'o')), std::string::npos);
    }
  }
}

// Without a key the records keep the order in which they were added and cannot be searched for, so
// this test reaches them by stepping from the first one and keeps its model in a vector.
TEST_F(InPlaceTest, UnkeyedTablesAppendEditAndPack) {
  TableDef def;
  def.fields = {{"Text", FieldType::Alpha, 100}, {"Wert", FieldType::Long, 0}};
  def.block_size_kb = 1;
  const std::string dir = folder("unkeyed");
  storage_->create(dir, "U.DB", def, {});
  auto table = storage_->open(dir, "U.DB", {});
  std::vector<Record> expected;
  for (int i = 0; i < 40; ++i) {
    table->insert({"t" + std::to_string(i), std::int64_t{i}}, "");
    expected.push_back({"t" + std::to_string(i), std::int64_t{i}});
  }
  // Delete every third record, edit one, append more.
  for (int i = 39; i >= 0; i -= 3) {
    // The removals go from position 39 down to 0 in steps of 3, so the positions still to come are
    // not shifted by those already done. Fourteen of the 40 records go and 26 stay.
    auto cursor = table->cursor("");
    cursor->first();
    for (int k = 0; k < i; ++k) cursor->next();
    // The cursor that comes back must stand on the record after the removed one. The model still
    // holds the removed record here, so that successor is expected[i + 1]; for position 39 there
    // is none and the check is left out.
    auto after = table->remove(*cursor, "");
    if (static_cast<std::size_t>(i + 1) < expected.size()) {
      ASSERT_TRUE(after->at_record());
      EXPECT_EQ(after->record(), expected[i + 1]);
    }
    expected.erase(expected.begin() + i);
  }
  auto cursor = table->cursor("");
  // One step past the first record is position 1 of the model. Positions 0, 3, 6 and so on are
  // gone, so "t1" and "t2" now lead the table and "t2" is the one edited.
  cursor->first();
  cursor->next();
  table->update(*cursor, {std::string("geändert"), std::int64_t{-1}}, "");
  expected[1] = {std::string("geändert"), std::int64_t{-1}};
  // Must come out as the last record even after the removals, since an unkeyed table has no other
  // place for a new one.
  table->insert({std::string("neu"), std::int64_t{99}}, "");
  expected.push_back({std::string("neu"), std::int64_t{99}});
  EXPECT_EQ(difference(records_in(*table), expected), "");
  EXPECT_TRUE(check_table(fs::path(dir) / "U.DB", {}).ok);
}

// Tables written by Paradox itself, changed by us: their own layout (sort orders, single-field
// .Xnn indexes, 16 KB blocks, memos) stays consistent and readable.
TEST_F(InPlaceTest, ChangesToTablesWrittenByParadox) {
  const fs::path samples = fs::path(TESSARO_SHARED_DIR) / "paradox-samples" / "real-office-tables";
  ASSERT_TRUE(fs::exists(samples)) << "no sample tables at " << samples;
  for (const char* name : {"CUSTOMER", "AREACODES", "C"}) {
    SCOPED_TRACE(name);
    const std::string dir = folder(std::string("sample_") + name);
    for (const auto& entry : fs::directory_iterator(samples)) {
      // The stem has to match in full, so "C" does not also bring the files of CUSTOMER. Copying
      // the table's whole family matters, because its indexes and memos are changed along with it.
      if (entry.path().stem() == name && entry.path().extension() != ".lck") {
        fs::copy_file(entry.path(), fs::path(dir) / entry.path().filename());
        // A copy takes over the permissions of its source, and samples that are read-only could
        // not be changed.
        fs::permissions(fs::path(dir) / entry.path().filename(), fs::perms::owner_read | fs::perms::owner_write);
      }
    }
    const fs::path db = fs::path(dir) / (std::string(name) + ".DB");
    auto table = storage_->open(dir, db.filename().string(), {});
    const TableDef def = table->definition();
    std::vector<Record> before = records_in(*table);
    ASSERT_FALSE(before.empty());
    // New records made from the first one, with keys past the last one's.
    const Record last = before.back();
    std::vector<Record> added;
    for (int i = 1; i <= 40; ++i) {
      Record record = before.front();
      const FieldType key_type = def.fields[0].type;
      // The key has to be new in each case: an autoincrement field numbers itself, an Alpha key
      // gets "Z0001" and so on, and other types continue from the last record's number. For these
      // std::get expects an integer and throws for anything else.
      if (key_type == FieldType::AutoInc) record[0] = Value{};
      else if (key_type == FieldType::Alpha) record[0] = "Z" + padded(i, 4);
      else record[0] = std::get<std::int64_t>(last[0]) + i;
      table->insert(record, "");
    }
    // Delete every third of the original records, edit one.
    for (std::size_t i = 0; i < before.size(); i += 3) {
      auto cursor = table->cursor("");
      // Cuts the key out by the count in the table's own definition, as the samples do not come
      // from the shapes above.
      ASSERT_TRUE(cursor->seek(std::vector<Value>(before[i].begin(), before[i].begin() + def.key_field_count),
                               SeekMode::Exact));
      table->remove(*cursor, "");
    }
    auto cursor = table->cursor("");
    ASSERT_TRUE(cursor->first());
    // Writes the first record back unchanged, which must pass as an edit that keeps the key and
    // leave the table consistent.
    table->update(*cursor, cursor->record(), "");
    const auto report = check_table(db, {});
    EXPECT_TRUE(report.ok) << ::testing::PrintToString(report.problems);
    // Removing every third record from index 0 on takes the count divided by 3, rounded up, which
    // is (n + 2) / 3 in integers: of 10 records, 0, 3, 6 and 9 go, 12 / 3 = 4, and 10 + 40 - 4 =
    // 46 remain.
    EXPECT_EQ(records_in(*storage_->open(dir, db.filename().string(), {})).size(),
              before.size() + 40 - (before.size() + 2) / 3);
    if (std::string(name) != "CUSTOMER") {  // pxlib_dump refuses tables with memos
      if (const auto pxlib = pxlib_dump(db)) {
        std::ostringstream ours;
        dump_csv(db, ours, {});
        EXPECT_EQ(*pxlib, ours.str());
      }
    }
  }
}

// A writer killed after its journal and some of its writes reached the files: the journal holds
// the files as they were, the files are (partly) changed.
void leave_hot_journal(const fs::path& dir, const std::map<std::string, std::string>& before) {
  JournalContent content;
  for (const auto& [name, bytes] : before) {
    // Taken before the file is added, so it is the index the file is about to get; the range below
    // refers to its file by this number.
    const auto number = static_cast<std::uint16_t>(content.files.size());
    content.files.push_back(JournalFile{name, bytes.size(), std::nullopt, 0});
    // One range from offset 0 holds the whole old content, so a rollback can restore the file
    // whichever of its blocks were changed.
    content.ranges.push_back(JournalRange{number, 0, std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
  }
  const auto bytes = encode_journal(content);
  std::ofstream(journal_path_for(dir / "H.DB"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Both ways of opening a table have to find the journal and put the files back before they read.
// The test compares whole files, not records, so a rollback that restored only the meaning and not
// the bytes would fail.
TEST_F(InPlaceTest, TheNextOpenerRollsBackAHotJournal) {
  const Shape shape = shapes()[0];
  const std::string dir = folder("hot");
  std::vector<Record> initial;
  for (int n = 10; n <= 200; n += 2) initial.push_back(shape.make(n, ""));
  struct Opener {
    const char* who;
    std::function<void(const fs::path&)> open;
  };
  const Opener kOpeners[] = {
      {"the storage", [&](const fs::path& db) { storage_->open(db.parent_path().string(), "H.DB", {}); }},
      {"a dump",
       [](const fs::path& db) {
         std::ostringstream out;
         dump_csv(db, out, {});
       }},
  };
  for (const auto& opener : kOpeners) {
    SCOPED_TRACE(opener.who);
    storage_->create(dir, "H.DB", shape.def, initial);
    std::map<std::string, std::string> before;
    // These four are the whole family of this shape: the table, its primary index and the two
    // files of "IOrt". A file left out would keep its changes after the rollback.
    for (const char* name : {"H.DB", "H.PX", "H.XG0", "H.YG0"}) before[name] = file_bytes(fs::path(dir) / name);
    {
      // The inner scope closes the table before the journal is laid beside it. Its ten inserts, 11
      // to 191 in steps of 20, are the changes that the rollback has to undo.
      auto table = storage_->open(dir, "H.DB", {});
      for (int n = 11; n < 200; n += 20) table->insert(shape.make(n, "halb"), "");
    }
    leave_hot_journal(dir, before);
    // The check must report the journal by name and not call the table good, although the changes
    // themselves were finished.
    const auto report = check_table(fs::path(dir) / "H.DB", {});
    ASSERT_FALSE(report.ok);
    EXPECT_NE(report.problems.front().find("H.TJR"), std::string::npos) << report.problems.front();
    opener.open(fs::path(dir) / "H.DB");
    for (const auto& [name, bytes] : before) EXPECT_EQ(file_bytes(fs::path(dir) / name), bytes) << name;
    // Once rolled back, the journal must no longer count as hot, or the next opener would put the
    // old content back over newer changes.
    EXPECT_FALSE(journal_is_hot(*posix_file_system(), journal_path_for(fs::path(dir) / "H.DB")));
    EXPECT_TRUE(check_table(fs::path(dir) / "H.DB", {}).ok);
  }
}

}  // namespace
}  // namespace tessaro::paradox
