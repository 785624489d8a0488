/*
 * Checks the in-memory table storage through its public interface: storages create and open
 * tables, tables hand out cursors and make changes, and each insert, update or remove that
 * succeeds returns a new cursor showing where the change left the reader. Most tests share five
 * journal rows with IDs 1 to 5 and state their expectations as lists of IDs in walking order. The
 * last three build small tables of their own for unkeyed tables, duplicate keys and passwords.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/errors.h"
#include "agendo/table/storage.h"

namespace tessaro::agendo::table {
namespace {

// A journal as the office keeps it: AutoInc key, index "INummer" on three fields.
TableDef journal_def() {
  TableDef def;
  def.fields = {{"ID", FieldType::AutoInc, 0},
                {"LftNr", FieldType::Long, 0},
                {"Bezeichnung", FieldType::Alpha, 10},
                {"Nummer", FieldType::Long, 0}};
  // The key is the leading fields of the definition, so 1 means "ID" alone. The index fields are
  // not unique: two of the fixture's rows agree in all three.
  def.key_field_count = 1;
  def.indexes = {{"INummer", {"LftNr", "Bezeichnung", "Nummer"}}};
  return def;
}

// The ID stays null so that the storage numbers the record on insert or create.
Record row(std::int64_t lftnr, const char* kind, std::int64_t nummer) {
  return {Value{}, lftnr, std::string(kind), nummer};
}

// Moves the cursor it is given and leaves it behind the last record; an empty table gives an empty
// list. Field 0 must hold an integer, or std::get throws.
std::vector<std::int64_t> ids(Cursor& c) {
  std::vector<std::int64_t> out;
  for (bool ok = c.first(); ok; ok = c.next()) out.push_back(std::get<std::int64_t>(c.record()[0]));
  return out;
}

class MemoryStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    storage_ = make_memory_storage();
    // IDs follow this order, so the first row becomes 1 and the last 5. Rows 2 and 5 are equal
    // apart from the ID, which makes ties visible, and the list is unsorted so that index order
    // differs from key order.
    const std::vector<Record> rows = {row(7, "Vertrag", 2), row(3, "Adresse", 1), row(7, "Adresse", 4),
                                      row(7, "Vertrag", 1), row(3, "Adresse", 1)};
    storage_->create("C:\\Office\\Daten", "Webline.db", journal_def(), rows);
    // Opened under another spelling than it was created with, so every test here also depends on
    // name matching.
    table_ = storage_->open("c:/office/daten/", "WEBLINE.DB", {});
  }

  std::unique_ptr<Storage> storage_;
  std::unique_ptr<StoredTable> table_;
};

TEST_F(MemoryStorageTest, NamesResolveWithoutRegardToCaseAndSeparators) {
  EXPECT_NO_THROW(storage_->open("C:\\OFFICE\\DATEN\\", "webline.db", {}));
  EXPECT_NO_THROW(storage_->open("c:/office//daten", "Webline.DB", {}));
  EXPECT_THROW(storage_->open("c:/office/", "Webline.db", {}), DatabaseError);
  EXPECT_THROW(storage_->open("c:/office/daten", "Termin.db", {}), DatabaseError);
}

TEST_F(MemoryStorageTest, AutoIncNumbersAndPrimaryOrder) {
  auto c = table_->cursor("");
  EXPECT_EQ(ids(*c), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  // The returned cursor stands on the new record, which is how the caller learns the number given:
  // 6, one past the highest ID.
  auto inserted = table_->insert(row(1, "Adresse", 9), "");
  EXPECT_EQ(std::get<std::int64_t>(inserted->record()[0]), 6);
  EXPECT_EQ(table_->record_count(), 6);
}

TEST_F(MemoryStorageTest, SecondaryIndexOrdersTiesByPrimaryKey) {
  auto c = table_->cursor("inummer");
  // (3,Adresse,1)#2, (3,Adresse,1)#5, (7,Adresse,4)#3, (7,Vertrag,1)#4, (7,Vertrag,2)#1
  EXPECT_EQ(ids(*c), (std::vector<std::int64_t>{2, 5, 3, 4, 1}));
}

TEST_F(MemoryStorageTest, IndexNamedAfterAField) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> order;
  };
  // A name is tried as an index first, then as a field, then as a field behind a leading "I".
  // "INummer" fits both the index and the field "Nummer"; by the field it would give 2, 4, 5, 1,
  // 3, so its order shows which one was taken.
  const Case kCases[] = {
      {"Nummer", {2, 4, 5, 1, 3}},   // ties by ID
      {"INummer", {2, 5, 3, 4, 1}},  // the real index wins
      {"ILftNr", {2, 5, 1, 3, 4}},
      {"lftnr", {2, 5, 1, 3, 4}},
  };
  for (const Case& c : kCases) {
    auto cursor = table_->cursor(c.name);
    EXPECT_EQ(ids(*cursor), c.order) << c.name;
  }
  EXPECT_THROW(table_->cursor("IUnbekannt"), DatabaseError);
  // Nothing is left behind the prefix to name a field.
  EXPECT_THROW(table_->cursor("I"), DatabaseError);
}

TEST_F(MemoryStorageTest, Seek) {
  auto c = table_->cursor("INummer");
  // Fewer values than index fields match as a prefix: IDs 4 and 1 both fit, and 4 comes first
  // because its Nummer is 1 against 2.
  const std::vector<Value> two = {std::int64_t{7}, std::string("Vertrag")};
  ASSERT_TRUE(c->seek(two, SeekMode::Exact));
  EXPECT_EQ(std::get<std::int64_t>(c->record()[0]), 4);  // the first of the matches
  const std::vector<Value> three = {std::int64_t{7}, std::string("Vertrag"), std::int64_t{2}};
  ASSERT_TRUE(c->seek(three, SeekMode::Exact));
  EXPECT_EQ(std::get<std::int64_t>(c->record()[0]), 1);
  // LftNr 5 falls between the stored 3 and 7, so only AtOrAfter finds a record, the first with 7.
  const std::vector<Value> missing = {std::int64_t{5}};
  EXPECT_FALSE(c->seek(missing, SeekMode::Exact));
  ASSERT_TRUE(c->seek(missing, SeekMode::AtOrAfter));
  EXPECT_EQ(std::get<std::int64_t>(c->record()[1]), 7);
  const std::vector<Value> beyond = {std::int64_t{8}};
  EXPECT_FALSE(c->seek(beyond, SeekMode::AtOrAfter));
  EXPECT_FALSE(c->at_record());
  EXPECT_TRUE(c->prior());  // from the end back onto the last record
  EXPECT_EQ(std::get<std::int64_t>(c->record()[0]), 1);
}

TEST_F(MemoryStorageTest, KeyViolationChangesNothing) {
  Record duplicate = row(9, "Adresse", 9);
  // An AutoInc value given by the caller is kept rather than renumbered, so it can collide with
  // the existing ID 3.
  duplicate[0] = std::int64_t{3};
  EXPECT_THROW(table_->insert(duplicate, ""), KeyViolation);
  EXPECT_EQ(table_->record_count(), 5);

  auto c = table_->cursor("");
  ASSERT_TRUE(c->seek(std::vector<Value>{std::int64_t{2}}, SeekMode::Exact));
  Record changed = c->record();
  // Moves record 2 onto the key of record 1.
  changed[0] = std::int64_t{1};
  EXPECT_THROW(table_->update(*c, changed, ""), KeyViolation);
  // A fresh cursor reads what is stored, independent of the one used for the refused update.
  auto check = table_->cursor("");
  ASSERT_TRUE(check->seek(std::vector<Value>{std::int64_t{2}}, SeekMode::Exact));
  EXPECT_EQ(std::get<std::int64_t>(check->record()[1]), 3);
}

TEST_F(MemoryStorageTest, UpdateReordersAndRemoveReturnsTheFollowingRecord) {
  auto c = table_->cursor("INummer");
  ASSERT_TRUE(c->first());  // ID 2: (3,Adresse,1)
  Record changed = c->record();
  // LftNr 3 becomes 8, above every other row, so the record moves from first to last in the index.
  changed[1] = std::int64_t{8};
  auto after = table_->update(*c, changed, "INummer");
  EXPECT_EQ(std::get<std::int64_t>(after->record()[0]), 2);
  EXPECT_FALSE(after->next());  // now the last in index order
  auto again = table_->cursor("INummer");
  EXPECT_EQ(ids(*again), (std::vector<std::int64_t>{5, 3, 4, 1, 2}));

  // Finds ID 4, (7,Vertrag,1); once it is removed, ID 1, (7,Vertrag,2), is next in index order.
  ASSERT_TRUE(again->seek(std::vector<Value>{std::int64_t{7}, std::string("Vertrag")}, SeekMode::Exact));
  auto following = table_->remove(*again, "INummer");
  ASSERT_TRUE(following->at_record());
  EXPECT_EQ(std::get<std::int64_t>(following->record()[0]), 1);
  // ID 2 with its LftNr of 8 is last, so nothing follows it and the returned cursor stands at the
  // end.
  auto last = table_->cursor("INummer");
  ASSERT_TRUE(last->last());
  auto end = table_->remove(*last, "INummer");
  EXPECT_FALSE(end->at_record());
  EXPECT_EQ(table_->record_count(), 3);
}

TEST_F(MemoryStorageTest, CursorsSurviveChangesThroughAnotherHandle) {
  // A second handle on the same table: both see one set of records.
  auto other = storage_->open("C:\\Office\\Daten", "Webline.db", {});
  auto c = table_->cursor("");
  ASSERT_TRUE(c->last());
  auto victim = other->cursor("");
  ASSERT_TRUE(victim->last());
  other->remove(*victim, "");
  EXPECT_FALSE(c->at_record());  // its record is gone: at the end, never a dangling record
  EXPECT_TRUE(c->prior());
  EXPECT_EQ(std::get<std::int64_t>(c->record()[0]), 4);
}

TEST_F(MemoryStorageTest, RecordsOfTheWrongShapeAreRefused) {
  // Two values for four fields, then text in the Long field LftNr.
  EXPECT_THROW(table_->insert(Record{Value{}, std::int64_t{1}}, ""), DatabaseError);
  EXPECT_THROW(table_->insert(Record{Value{}, std::string("x"), std::string("y"), std::int64_t{1}}, ""), DatabaseError);
}

TEST(MemoryStorage, UnkeyedTablesKeepInsertionOrderAndCreateReplaces) {
  auto storage = make_memory_storage();
  TableDef def;
  def.fields = {{"Name", FieldType::Alpha, 10}};
  storage->create("", "Mitarb.db", def,
                  std::vector<Record>{{std::string("b")}, {std::string("a")}, {std::string("b")}});
  auto t = storage->open("", "mitarb.db", {});
  auto c = t->cursor("");
  std::vector<std::string> names;
  for (bool ok = c->first(); ok; ok = c->next()) names.push_back(std::get<std::string>(c->record()[0]));
  EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "b"}));
  // "./" and the empty folder name the same place, so this replaces the three rows with none.
  storage->create("./", "MITARB.DB", def, {});
  EXPECT_EQ(storage->open("", "Mitarb.db", {})->record_count(), 0);
}

TEST(MemoryStorage, DuplicateKeysInCreateAreAKeyViolation) {
  auto storage = make_memory_storage();
  TableDef def;
  def.fields = {{"Nr", FieldType::Long, 0}};
  def.key_field_count = 1;
  EXPECT_THROW(storage->create("", "t.db", def, std::vector<Record>{{std::int64_t{1}}, {std::int64_t{1}}}),
               KeyViolation);
}

TEST(MemoryStorage, PasswordProtectedTables) {
  auto storage = make_memory_storage();
  TableDef def;
  def.fields = {{"Nr", FieldType::Long, 0}};
  def.password = "geheim";
  storage->create("", "t.db", def, {});
  EXPECT_THROW(storage->open("", "t.db", {}), DatabaseError);
  OpenOptions options;
  // A wrong password ahead of the right one does not prevent the open.
  options.passwords = {"falsch", "geheim"};
  EXPECT_NO_THROW(storage->open("", "t.db", options));
}

}  // namespace
}  // namespace tessaro::agendo::table
