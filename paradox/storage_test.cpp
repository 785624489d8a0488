// Creating tables, reading them back, changing them, and broken files.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "common/byte_order.h"
#include "common/errors.h"
#include "paradox/format/code_page.h"
#include "paradox/format/header.h"
#include "paradox/read/table_file.h"
#include "paradox/read/table_snapshot.h"
#include "paradox/table_facts.h"
#include "paradox/storage.h"
#include "tests/support/temporary_folder.h"

namespace tessaro::paradox {
namespace {

namespace fs = std::filesystem;

std::string text_of_int(const Value& value) { return std::to_string(std::get<std::int64_t>(value)); }

class StorageTest : public ::testing::Test {
 protected:
  static TableDef people_def() {
    TableDef def;
    def.fields = {{"Nr", FieldType::Long, 0},     {"Name", FieldType::Alpha, 40},     {"Ort", FieldType::Alpha, 20},
                  {"Notiz", FieldType::Memo, 20}, {"Betrag", FieldType::Currency, 0}, {"Seit", FieldType::Date, 0},
                  {"Lfd", FieldType::AutoInc, 0}};
    def.key_field_count = 1;
    def.indexes = {{"IOrt", {"Ort"}, false}, {"Name", {"Name"}, true}};
    def.block_size_kb = 1;
    return def;
  }
  static Record person(std::int64_t nr, std::string memo = "") {
    return {nr,
            std::string("Name ") + std::to_string(nr % 97),
            std::string("Ort") + std::to_string(nr % 13),
            memo.empty() ? Value{} : Value{memo},
            static_cast<double>(nr) / 4,
            DateTime{45000.0 + nr},
            Value{}};
  }
  // A table of people large enough that a storage keeping its read locks maps its file.
  void create_mapped(const std::string& name, bool with_memos = false) {
    std::vector<Record> records;
    for (int i = 1; i <= 12000; ++i)
      records.push_back(with_memos ? person(i, "Notiz " + std::to_string(i)) : person(i));
    storage_->create(folder_.string(), name, people_def(), records);
    ASSERT_GE(fs::file_size(folder_ / name), kMappedFrom);
  }
  std::vector<std::string> check(const std::string& name, std::vector<std::string> passwords = {}) {
    return check_table(folder_ / name, passwords).problems;
  }

  tessaro_test::TemporaryFolder temporary_{"paradox_test"};
  fs::path folder_ = temporary_.path();
  std::unique_ptr<Storage> storage_ = make_paradox_storage();
};

// Text fields in place: the stored bytes with their code page's UTF-8 forms give the value's
// text, in primary and in index order, in every code page; other fields have no such view.
TEST_F(StorageTest, StoredTextConvertsToTheDecodedValue) {
  for (const int code_page : {437, 850, 852, 866, 1250, 1251, 1252}) {
    SCOPED_TRACE(code_page);
    TableDef def;
    def.fields = {{"Nr", FieldType::Long, 0}, {"Name", FieldType::Alpha, 8}, {"Notiz", FieldType::Memo, 12}};
    def.key_field_count = 1;
    def.indexes = {{"IName", {"Name"}, false}};
    def.code_page = code_page;
    // Every character the code page has, a field filled to its last byte, an empty one.
    std::vector<Record> records;
    std::string all;
    for (int byte = 0x20; byte < 0x100; ++byte) {
      const std::string character = decode_text(code_page, std::string(1, static_cast<char>(byte)));
      if (character != std::string(1, '\0')) all += character;  // bytes the code page leaves undefined
    }
    std::size_t at = 0;
    for (std::int64_t nr = 1; at < all.size(); ++nr) {
      std::string name;
      for (int characters = 0; characters < 8 && at < all.size(); ++characters) {
        std::size_t end = at + 1;
        while (end < all.size() && (static_cast<unsigned char>(all[end]) & 0xC0) == 0x80) ++end;
        name += all.substr(at, end - at);
        at = end;
      }
      records.push_back({nr, name, std::string("memo")});
    }
    records.push_back({std::int64_t{999}, Value{}, Value{}});
    storage_->create(folder_.string(), "TEXTS.DB", def, records);
    const auto table = storage_->open(folder_.string(), "TEXTS.DB", {});
    for (const std::string index : {"", "IName"}) {
      auto cursor = table->cursor(index);
      int rows = 0;
      for (bool on = cursor->first(); on; on = cursor->next(), ++rows) {
        const auto name = cursor->stored_text(1);
        ASSERT_TRUE(name);
        std::string converted;
        name->append_utf8(converted);
        EXPECT_EQ(converted, is_null(cursor->value(1)) ? std::string() : std::get<std::string>(cursor->value(1)));
        EXPECT_FALSE(cursor->stored_text(0));  // a number
        EXPECT_FALSE(cursor->stored_text(2));  // a memo
        EXPECT_FALSE(cursor->stored_text(3));  // no such field
      }
      EXPECT_EQ(rows, static_cast<int>(records.size()));
      EXPECT_FALSE(cursor->stored_text(1));  // past the end
    }
  }
}

// A text is read up to its first NUL whatever its length: the reader looks at eight bytes at a
// time, so every length up to the field's size is tried, with bytes of the upper half among them.
TEST_F(StorageTest, StoredTextEndsWhereTheTextEnds) {
  TableDef def;
  def.fields = {{"Nr", FieldType::Long, 0}, {"Name", FieldType::Alpha, 20}};
  def.key_field_count = 1;
  def.code_page = 1252;
  const std::vector<std::string> characters = {"a", "\xC3\xBC", "b", "\xE2\x82\xAC", "c", "\xC3\x9F", "d"};
  std::vector<std::string> texts;
  std::vector<Record> records;
  for (std::size_t length = 0; length <= 20; ++length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += characters[i % characters.size()];
    texts.push_back(text);
    records.push_back({static_cast<std::int64_t>(length), text.empty() ? Value{} : Value{text}});
  }
  storage_->create(folder_.string(), "LENGTHS.DB", def, records);
  const auto table = storage_->open(folder_.string(), "LENGTHS.DB", {});
  auto cursor = table->cursor("");
  int rows = 0;
  for (bool on = cursor->first(); on; on = cursor->next(), ++rows) {
    const auto length = static_cast<std::size_t>(std::get<std::int64_t>(cursor->value(0)));
    const auto text = cursor->stored_text(1);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->bytes.size(), length);
    std::string converted;
    text->append_utf8(converted);
    EXPECT_EQ(converted, texts[length]);
  }
  EXPECT_EQ(rows, 21);
}

// Whole numbers in place: Short, Long, AutoInc and Logical fields read as the decoded value
// reads them (a Logical one as 0 or 1), NULL apart from zero, at both ends of each range, in
// primary and in index order; other fields have no such read.
TEST_F(StorageTest, StoredIntegerReadsAsTheDecodedValue) {
  TableDef def;
  def.fields = {{"Nr", FieldType::AutoInc, 0},
                {"Kurz", FieldType::Short, 0},
                {"Lang", FieldType::Long, 0},
                {"Aktiv", FieldType::Logical, 0},
                {"Name", FieldType::Alpha, 8}};
  def.key_field_count = 1;
  def.indexes = {{"ILang", {"Lang"}, false}};
  const std::vector<std::array<Value, 3>> cases = {
      {std::int64_t{0}, std::int64_t{0}, false},
      {Value{}, Value{}, Value{}},
      {std::int64_t{-1}, std::int64_t{-1}, true},
      {std::int64_t{32767}, std::int64_t{2147483647}, true},
      {std::int64_t{-32767}, std::int64_t{-2147483647}, false},
      {std::int64_t{255}, std::int64_t{65536}, true},
  };
  std::vector<Record> records;
  for (std::size_t i = 0; i < cases.size(); ++i)
    records.push_back({static_cast<std::int64_t>(i + 1), cases[i][0], cases[i][1], cases[i][2], std::string("x")});
  storage_->create(folder_.string(), "NUMBERS.DB", def, records);
  const auto table = storage_->open(folder_.string(), "NUMBERS.DB", {});
  for (const std::string index : {"", "ILang"}) {
    SCOPED_TRACE(index);
    auto cursor = table->cursor(index);
    int rows = 0;
    for (bool on = cursor->first(); on; on = cursor->next(), ++rows) {
      for (int field = 0; field < 4; ++field) {
        const std::optional<StoredInteger> stored = cursor->stored_integer(field);
        ASSERT_TRUE(stored) << field;
        const Value& value = cursor->value(field);
        EXPECT_EQ(stored->null, is_null(value)) << field;
        if (const auto* number = std::get_if<std::int64_t>(&value)) {
          EXPECT_EQ(stored->value, *number) << field;
        }
        if (const auto* flag = std::get_if<bool>(&value)) {
          EXPECT_EQ(stored->value, *flag ? 1 : 0) << field;
        }
      }
      EXPECT_FALSE(cursor->stored_integer(4));  // a text
      EXPECT_FALSE(cursor->stored_integer(5));  // no such field
    }
    EXPECT_EQ(rows, static_cast<int>(records.size()));
    EXPECT_FALSE(cursor->stored_integer(0));  // past the end
  }
}
TEST_F(StorageTest, BuiltTablesReadBackInKeyOrder) {
  std::vector<Record> records;
  for (int i = 3000; i > 0; --i)
    records.push_back(
        person(i * 7, i % 50 == 0 ? std::string(5000, 'x') : (i % 3 == 0 ? "kurz " + std::to_string(i) : "")));
  storage_->create(folder_.string(), "PEOPLE.DB", people_def(), records);
  EXPECT_TRUE(fs::exists(folder_ / "PEOPLE.PX"));
  EXPECT_TRUE(fs::exists(folder_ / "PEOPLE.MB"));
  EXPECT_TRUE(fs::exists(folder_ / "PEOPLE.XG0"));
  EXPECT_EQ(check("PEOPLE.DB"), std::vector<std::string>{});

  auto table = storage_->open(folder_.string(), "people.db", {});
  EXPECT_EQ(table->record_count(), 3000);
  EXPECT_EQ(table->definition().indexes.size(), 2u);
  auto cursor = table->cursor("");
  std::int64_t previous = 0, count = 0;
  for (bool ok = cursor->first(); ok; ok = cursor->next(), ++count) {
    const auto nr = std::get<std::int64_t>(cursor->record()[0]);
    EXPECT_GT(nr, previous);
    previous = nr;
  }
  EXPECT_EQ(count, 3000);
  // Find via the (multi-level) .PX.
  ASSERT_TRUE(cursor->seek(std::vector<Value>{std::int64_t{7 * 50}}, SeekMode::Exact));
  EXPECT_EQ(std::get<std::string>(cursor->record()[3]), std::string(5000, 'x'));
  EXPECT_FALSE(cursor->seek(std::vector<Value>{std::int64_t{8}}, SeekMode::Exact));
  ASSERT_TRUE(cursor->seek(std::vector<Value>{std::int64_t{8}}, SeekMode::AtOrAfter));
  EXPECT_EQ(std::get<std::int64_t>(cursor->record()[0]), 14);
  ASSERT_TRUE(cursor->seek(std::vector<Value>{std::int64_t{7 * 9}}, SeekMode::Exact));
  EXPECT_EQ(std::get<std::string>(cursor->record()[3]), "kurz 9");
  EXPECT_EQ(std::get<std::int64_t>(cursor->record()[6]) > 0, true);
  EXPECT_FALSE(cursor->seek(std::vector<Value>{std::int64_t{999999}}, SeekMode::AtOrAfter));

  std::ifstream px(folder_ / "PEOPLE.PX", std::ios::binary);
  std::vector<std::uint8_t> head(0x800);
  px.read(reinterpret_cast<char*>(head.data()), head.size());
  EXPECT_GE(decode_header(head, "PEOPLE.PX").index_levels, 2);

  // Secondary index order, and a field name as index.
  // (More blocks than one read along the chain takes: every record once, whole.)
  auto by_place = table->cursor("IOrt");
  std::string last;
  std::set<std::int64_t> numbers;
  for (bool ok = by_place->first(); ok; ok = by_place->next()) {
    const auto& place = std::get<std::string>(by_place->record()[2]);
    EXPECT_LE(last, place);
    last = place;
    const auto nr = std::get<std::int64_t>(by_place->record()[0]);
    EXPECT_EQ(by_place->record()[1], person(nr)[1]);
    EXPECT_EQ(by_place->record()[2], person(nr)[2]);
    numbers.insert(nr);
  }
  EXPECT_EQ(numbers.size(), 3000u);
  ASSERT_TRUE(by_place->seek(std::vector<Value>{std::string("Ort5")}, SeekMode::Exact));
  EXPECT_EQ(std::get<std::string>(by_place->record()[2]), "Ort5");
  EXPECT_TRUE(table->cursor("Betrag")->first());
  EXPECT_THROW(table->cursor("Unbekannt"), DatabaseError);
}

TEST_F(StorageTest, ChangesKeepTheFilesConsistent) {
  std::vector<Record> records;
  for (int i = 1; i <= 200; ++i)
    records.push_back(person(i * 2, i % 10 == 0 ? "Notiz " + std::to_string(i) + std::string(30, '!') : ""));
  storage_->create(folder_.string(), "Kunden.db", people_def(), records);
  auto table = storage_->open(folder_.string(), "KUNDEN.DB", {});

  auto inserted = table->insert(person(5, "neu"), "IOrt");
  ASSERT_TRUE(inserted->at_record());
  EXPECT_EQ(std::get<std::int64_t>(inserted->record()[0]), 5);
  EXPECT_EQ(std::get<std::int64_t>(inserted->record()[6]), 201);  // next autoinc number
  EXPECT_THROW(table->insert(person(5), ""), KeyViolation);
  EXPECT_EQ(table->record_count(), 201);

  auto cursor = table->cursor("");
  ASSERT_TRUE(cursor->seek(std::vector<Value>{std::int64_t{20}}, SeekMode::Exact));
  Record changed = cursor->record();
  changed[1] = std::string("Geändert");
  auto updated = table->update(*cursor, changed, "");
  EXPECT_EQ(std::get<std::string>(updated->record()[1]), "Geändert");
  EXPECT_EQ(std::get<std::string>(updated->record()[3]), "Notiz 10" + std::string(30, '!'));

  auto after = table->remove(*updated, "");
  ASSERT_TRUE(after->at_record());
  EXPECT_EQ(std::get<std::int64_t>(after->record()[0]), 22);
  EXPECT_EQ(table->record_count(), 200);
  EXPECT_EQ(check("Kunden.db"), std::vector<std::string>{});

  // A second opener sees the changes.
  auto other = storage_->open(folder_.string(), "kunden.DB", {});
  auto c = other->cursor("");
  EXPECT_FALSE(c->seek(std::vector<Value>{std::int64_t{20}}, SeekMode::Exact));
  EXPECT_TRUE(c->seek(std::vector<Value>{std::int64_t{5}}, SeekMode::Exact));
}

// A reader walking a table while another process changes it: it reads runs of blocks ahead and
// decodes fields only when asked, yet every step must stay in key order, lose no record that was
// there all along, and give each record's memo as it was (the memos here are too many to be read
// with the table's state, so they come from the .MB under the lock).
TEST_F(StorageTest, AWalkGoesOnInKeyOrderWhileAnotherWriterChangesTheTable) {
  std::vector<Record> records;
  for (int i = 1; i <= 2000; ++i) records.push_back(person(i * 10, i % 7 == 0 ? std::string(4000, 'm') : ""));
  storage_->create(folder_.string(), "PEOPLE.DB", people_def(), records);
  ASSERT_GT(fs::file_size(folder_ / "PEOPLE.MB"), kBlobFileKeptInMemory);
  auto reader = storage_->open(folder_.string(), "people.db", {});
  auto other_storage = make_paradox_storage();
  auto writer = other_storage->open(folder_.string(), "PEOPLE.DB", {});

  std::set<std::int64_t> removed;
  std::vector<std::int64_t> seen;
  auto cursor = reader->cursor("");
  int step = 0;
  for (bool on = cursor->first(); on; on = cursor->next(), ++step) {
    const std::int64_t nr = std::get<std::int64_t>(cursor->value(0));
    seen.push_back(nr);
    if (nr % 70 == 0) {
      EXPECT_EQ(cursor->record()[3], Value{std::string(4000, 'm')}) << nr;
    }
    if (step % 150 == 75) {
      // Ahead of the reader: one new record between two old ones, one old record gone; behind
      // it: one more gone.
      writer->insert(person(nr + 1005), "");
      auto at = writer->cursor("");
      for (const std::int64_t gone : {nr + 2000, nr - 500}) {
        if (!at->seek(std::vector<Value>{Value{gone}}, SeekMode::Exact)) continue;
        writer->remove(*at, "");
        removed.insert(gone);
      }
    }
  }
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "a record seen twice";
  for (int i = 1; i <= 2000; ++i) {
    const std::int64_t nr = i * 10;
    if (removed.count(nr) == 0) {
      EXPECT_TRUE(std::binary_search(seen.begin(), seen.end(), nr)) << "lost " << nr;
    }
  }
  EXPECT_EQ(check("PEOPLE.DB"), std::vector<std::string>{});
}

// A record read before another process changed the table keeps the memo it had then, whenever
// it is asked for (the .MB is small enough to be read with the table's state): never a memo of
// the record as changed, and never blob space that now belongs to something else.
TEST_F(StorageTest, AMemoComesFromTheStateItsRecordWasReadIn) {
  std::vector<Record> records;
  for (int i = 1; i <= 40; ++i) records.push_back(person(i, "Notiz " + std::to_string(i) + std::string(200, '.')));
  storage_->create(folder_.string(), "PEOPLE.DB", people_def(), records);
  ASSERT_LT(fs::file_size(folder_ / "PEOPLE.MB"), kBlobFileKeptInMemory);
  auto reader = storage_->open(folder_.string(), "PEOPLE.DB", {});
  auto other_storage = make_paradox_storage();
  auto writer = other_storage->open(folder_.string(), "PEOPLE.DB", {});

  auto rewritten = reader->cursor("IOrt");
  ASSERT_TRUE(rewritten->first());
  const Value rewritten_nr = rewritten->value(0);
  auto removed = reader->cursor("");
  ASSERT_TRUE(removed->seek(std::vector<Value>{Value{std::int64_t{30}}}, SeekMode::Exact));

  auto at = writer->cursor("");
  ASSERT_TRUE(at->seek(std::vector<Value>{rewritten_nr}, SeekMode::Exact));
  Record changed = at->record();
  changed[3] = std::string("neu") + std::string(300, '!');
  writer->update(*at, changed, "");
  ASSERT_TRUE(at->seek(std::vector<Value>{Value{std::int64_t{30}}}, SeekMode::Exact));
  writer->remove(*at, "");
  // New memos that may take the freed blob space.
  for (int i = 41; i <= 45; ++i) writer->insert(person(i, std::string(250, 'x')), "");

  EXPECT_EQ(rewritten->value(3), Value{"Notiz " + text_of_int(rewritten_nr) + std::string(200, '.')});
  EXPECT_EQ(removed->record()[3], Value{"Notiz 30" + std::string(200, '.')});
  // A cursor that moves on sees the table as it is now.
  auto fresh = reader->cursor("");
  ASSERT_TRUE(fresh->seek(std::vector<Value>{rewritten_nr}, SeekMode::Exact));
  EXPECT_EQ(fresh->value(3), Value{"neu" + std::string(300, '!')});
  EXPECT_FALSE(fresh->seek(std::vector<Value>{Value{std::int64_t{30}}}, SeekMode::Exact));
}

TEST_F(StorageTest, PasswordProtectedTables) {
  TableDef def = people_def();
  def.password = "GreenOrchid";
  storage_->create(folder_.string(), "GEHEIM.DB", def,
                   std::vector<Record>{person(1, std::string(300, 'm')), person(2)});
  EXPECT_THROW(storage_->open(folder_.string(), "GEHEIM.DB", {}), DatabaseError);
  EXPECT_THROW(storage_->open(folder_.string(), "GEHEIM.DB", OpenOptions{{"falsch"}, {}}), DatabaseError);
  auto table = storage_->open(folder_.string(), "GEHEIM.DB", OpenOptions{{"x", "GreenOrchid"}, {}});
  auto cursor = table->cursor("");
  ASSERT_TRUE(cursor->seek(std::vector<Value>{std::int64_t{1}}, SeekMode::Exact));
  EXPECT_EQ(std::get<std::string>(cursor->record()[3]), std::string(300, 'm'));
  table->insert(person(3), "");
  EXPECT_EQ(check("GEHEIM.DB", {"GreenOrchid"}), std::vector<std::string>{});
  std::ifstream raw(folder_ / "GEHEIM.DB", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(raw)), {});
  EXPECT_EQ(bytes.find("Name 1"), std::string::npos);
}

TEST_F(StorageTest, UnkeyedTablesKeepTheirOrder) {
  TableDef def;
  def.fields = {{"Text", FieldType::Alpha, 10}, {"Wert", FieldType::Short, 0}};
  storage_->create(folder_.string(), "LOG.DB", def,
                   std::vector<Record>{{std::string("b"), std::int64_t{1}}, {std::string("a"), std::int64_t{2}}});
  auto table = storage_->open(folder_.string(), "log.db", {});
  auto cursor = table->insert({std::string("c"), std::int64_t{3}}, "");
  EXPECT_FALSE(cursor->next());
  auto first = table->cursor("");
  ASSERT_TRUE(first->first());
  EXPECT_EQ(std::get<std::string>(first->record()[0]), "b");
  auto removed = table->remove(*first, "");
  EXPECT_EQ(std::get<std::string>(removed->record()[0]), "a");
  EXPECT_THROW(table->cursor("")->seek(std::vector<Value>{std::string("a")}, SeekMode::Exact), DatabaseError);
}

// An order other than the chain reads the whole file at once and takes the records where they
// lie: protected blocks unscrambled once each, and what a damaged or shortened file lacks
// reported instead of read as records of zeros.
// A storage that keeps its read locks maps the table's file for another order. Shortened by
// another program while it is mapped and read, the file's lost pages read as zeros instead of
// ending the process (SIGBUS), the walk ends in a DatabaseError, and the process's count of such
// losses rises (a request seeing it does not answer with what it read).
TEST_F(StorageTest, FileShortenedWhileMappedEndsInAnErrorNotACrash) {
  ASSERT_NO_FATAL_FAILURE(create_mapped("MAPPED.DB"));
  const auto keeping = make_paradox_storage(nullptr, ReadLocks::UntilDestroyed);
  auto table = keeping->open(folder_.string(), "MAPPED.DB", {});
  auto cursor = table->cursor("IOrt");
  ASSERT_TRUE(cursor->first());
  ASSERT_EQ(std::get<std::int64_t>(cursor->value(0)) % 13, 0);  // "Ort0" comes first
  const std::size_t before = files_shortened_while_mapped();
  fs::resize_file(folder_ / "MAPPED.DB", 4096);
  EXPECT_THROW(
      {
        while (cursor->next()) cursor->value(1);
      },
      DatabaseError);
  EXPECT_GT(files_shortened_while_mapped(), before);
}

// The last blocks of a walk along the chain come with the run read before them: no read of the
// file follows that could find it shortened. Each move looks whether what was read was whole.
TEST_F(StorageTest, AWalkNearTheEndOfAShortenedFileEndsInAnError) {
  ASSERT_NO_FATAL_FAILURE(create_mapped("KETTE.DB"));
  const auto keeping = make_paradox_storage(nullptr, ReadLocks::UntilDestroyed);
  auto table = keeping->open(folder_.string(), "KETTE.DB", {});
  auto cursor = table->cursor("");
  ASSERT_TRUE(cursor->first());
  for (int i = 1; i < 11990; ++i) ASSERT_TRUE(cursor->next());
  fs::resize_file(folder_ / "KETTE.DB", 4096);
  EXPECT_THROW(
      {
        while (cursor->next()) cursor->value(1);
      },
      DatabaseError);
}

// What a cursor read from a mapped file stays as it was read when this process changes the
// table, in another order (the whole file held) and along the chain (the blocks it stands on):
// the held parts become copies of their own before the change is written.
TEST_F(StorageTest, AMappedFileKeepsWhatItsCursorsReadWhenTheTableChanges) {
  ASSERT_NO_FATAL_FAILURE(create_mapped("KEPT.DB", true));
  for (const std::string order : {"IOrt", ""}) {
    SCOPED_TRACE(order);
    const auto keeping = make_paradox_storage(nullptr, ReadLocks::UntilDestroyed);
    auto table = keeping->open(folder_.string(), "KEPT.DB", {});
    auto reader = table->cursor(order);
    ASSERT_TRUE(reader->first());
    const Record before = reader->record();
    const std::size_t shortened = files_shortened_while_mapped();

    auto writer = table->cursor("");
    ASSERT_TRUE(writer->seek(std::vector<Value>{before[0]}, SeekMode::Exact));
    Record changed = writer->record();
    changed[1] = std::string("Geaendert ") + order;
    changed[3] = std::string("neu") + std::string(300, '!');
    table->update(*writer, changed, "");

    // Read again from its bytes (a cursor keeps the values it decoded for the record it is on).
    ASSERT_TRUE(reader->next());
    ASSERT_TRUE(reader->prior());
    EXPECT_EQ(reader->record(), before);
    auto fresh = table->cursor(order);
    ASSERT_TRUE(fresh->first());
    EXPECT_EQ(fresh->value(1), Value{std::string("Geaendert ") + order});
    EXPECT_EQ(files_shortened_while_mapped(), shortened);
  }
}

TEST_F(StorageTest, AnotherOrderReadsTheWholeFileAsTheChainDoes) {
  const auto all_in = [](StoredTable& table, std::string_view order) {
    std::vector<Record> seen;
    auto cursor = table.cursor(order);
    for (bool ok = cursor->first(); ok; ok = cursor->next()) seen.push_back(cursor->record());
    std::sort(seen.begin(), seen.end(), [](const Record& a, const Record& b) {
      return std::get<std::int64_t>(a[0]) < std::get<std::int64_t>(b[0]);
    });
    return seen;
  };
  std::vector<Record> records;
  for (int i = 1; i <= 400; ++i) records.push_back(person(i, i % 9 == 0 ? std::string(120, 'm') : ""));
  TableDef protected_def = people_def();
  protected_def.password = "GreenOrchid";
  storage_->create(folder_.string(), "GEHEIM.DB", protected_def, records);
  {
    auto table = storage_->open(folder_.string(), "GEHEIM.DB", OpenOptions{{"GreenOrchid"}, {}});
    const auto in_chain = all_in(*table, "");
    ASSERT_EQ(in_chain.size(), 400u);
    EXPECT_EQ(all_in(*table, "IOrt"), in_chain);
    EXPECT_EQ(all_in(*table, "Name"), in_chain);
  }

  storage_->create(folder_.string(), "KURZ.DB", people_def(), records);
  const FileHeader header = [&] {
    std::ifstream in(folder_ / "KURZ.DB", std::ios::binary);
    std::vector<std::uint8_t> head(0x800);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    return decode_header(head, "KURZ.DB");
  }();
  ASSERT_GT(header.file_blocks, 3);
  {
    // Shortened by another program after the table was opened: the blocks past the new end are
    // missing, not empty.
    auto table = storage_->open(folder_.string(), "KURZ.DB", {});
    ASSERT_TRUE(table->cursor("")->first());
    fs::resize_file(folder_ / "KURZ.DB", header.header_size + header.block_size() + 10);
    EXPECT_THROW(all_in(*table, "IOrt"), DatabaseError);
  }
  {
    // The second block links back to the first: a loop, reported at the block read twice.
    storage_->create(folder_.string(), "KURZ.DB", people_def(), records);
    std::fstream file(folder_ / "KURZ.DB", std::ios::binary | std::ios::in | std::ios::out);
    const std::uint16_t first = header.first_block;
    std::array<std::uint8_t, 2> link{};
    file.seekg(header.header_size + (first - 1) * header.block_size());
    file.read(reinterpret_cast<char*>(link.data()), 2);
    const std::uint16_t second = get_u16(link, 0);
    put_u16(link, 0, first);
    file.seekp(header.header_size + (second - 1) * header.block_size());
    file.write(reinterpret_cast<const char*>(link.data()), 2);
    file.close();
    auto table = storage_->open(folder_.string(), "KURZ.DB", {});
    try {
      all_in(*table, "IOrt");
      FAIL() << "a chain that runs in a loop must not read";
    } catch (const DatabaseError& error) {
      EXPECT_NE(std::string(error.what()).find("loop"), std::string::npos) << error.what();
    }
  }
}

// A record's fields are read where the header's field sizes put them: a header whose record size
// says otherwise would have them read from the next record or past the block.
TEST_F(StorageTest, AHeaderWhoseFieldsDoNotFillItsRecordIsRefused) {
  std::vector<Record> records;
  for (int i = 1; i <= 50; ++i) records.push_back(person(i));
  for (const int change : {-1, +1, +40}) {
    SCOPED_TRACE(change);
    storage_->create(folder_.string(), "MASS.DB", people_def(), records);
    std::fstream file(folder_ / "MASS.DB", std::ios::binary | std::ios::in | std::ios::out);
    std::array<std::uint8_t, 2> size{};
    file.read(reinterpret_cast<char*>(size.data()), 2);
    put_u16(size, 0, static_cast<std::uint16_t>(get_u16(size, 0) + change));
    file.seekp(0);
    file.write(reinterpret_cast<const char*>(size.data()), 2);
    file.close();
    try {
      auto table = storage_->open(folder_.string(), "MASS.DB", {});
      auto cursor = table->cursor("");
      for (bool on = cursor->first(); on; on = cursor->next()) cursor->record();
      FAIL() << "a record size that does not match the fields must not read";
    } catch (const DatabaseError& error) {
      EXPECT_NE(std::string(error.what()).find("the record size does not match the fields"), std::string::npos)
          << error.what();
    }
  }
}

TEST_F(StorageTest, BrokenFilesAreDatabaseErrors) {
  std::vector<Record> records;
  for (int i = 1; i <= 300; ++i) records.push_back(person(i, i % 7 == 0 ? std::string(100, 'q') : ""));
  storage_->create(folder_.string(), "HEIL.DB", people_def(), records);
  std::ifstream in(folder_ / "HEIL.DB", std::ios::binary);
  const std::string good((std::istreambuf_iterator<char>(in)), {});
  const auto read_everything = [&] {
    auto table = storage_->open(folder_.string(), "HEIL.DB", {});
    auto cursor = table->cursor("");
    for (bool ok = cursor->first(); ok; ok = cursor->next()) cursor->record();
    cursor->seek(std::vector<Value>{std::int64_t{150}}, SeekMode::Exact);
    table->cursor("IOrt")->first();
  };
  std::mt19937 random(42);
  for (int round = 0; round < 200; ++round) {
    std::string bad = good;
    if (round % 4 == 0) {
      bad.resize(random() % good.size());
    } else {
      for (int k = 0; k < 1 + round % 5; ++k) bad[random() % bad.size()] = static_cast<char>(random());
    }
    std::ofstream(folder_ / "HEIL.DB", std::ios::binary) << bad;
    try {
      read_everything();
    } catch (const DatabaseError&) {
    } catch (const ConversionError&) {
    }
  }
  std::string cut = good.substr(0, 0x800 + 1024 + 100);
  std::ofstream(folder_ / "HEIL.DB", std::ios::binary) << cut;
  try {
    read_everything();
    FAIL() << "a table cut inside its records must not read";
  } catch (const DatabaseError& error) {
    EXPECT_NE(std::string(error.what()).find("HEIL.DB"), std::string::npos);
    EXPECT_NE(std::string(error.what()).find("block"), std::string::npos);
  }
  EXPECT_FALSE(check_table(folder_ / "HEIL.DB", {}).ok);
}

}  // namespace
}  // namespace tessaro::paradox
