/*
 * Runs the table layer against small office tables and checks records, positions and states, first
 * over both kinds of storage, then over memory storage alone for bounded walks, passwords and
 * automatic numbers, and last for text order. Each parameterised fixture builds a storage, creates
 * its tables there and opens a session on it; the tests then reach the data through Table and
 * Field objects. Tables are set up with folder, index and filter before open(), since these take
 * effect at the opening. Walking helpers move the table they are given, so the position after a
 * walk is itself part of what many tests check.
 */
#include "agendo/table/table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/errors.h"
#include "common/german_format.h"
#include "agendo/table/filter.h"
#include "paradox/io/simulated_disk.h"

namespace tessaro::agendo::table {
namespace {

// An address table as the office keeps it: keyed on LftNr, secondary indexes by customer number.
TableDef address_def() {
  TableDef def;
  // The order of the columns matters beyond this function: rows are given as plain value lists in
  // this order, and tests use positions directly, such as field(3) for Name and field(6) as the
  // first position out of range.
  def.fields = {{"LftNr", FieldType::Long, 0},  {"KundenNr", FieldType::Long, 0}, {"Aktiv", FieldType::Logical, 0},
                {"Name", FieldType::Alpha, 10}, {"Gebtag", FieldType::Date, 0},   {"Beitrag", FieldType::Currency, 0}};
  // The key is made of the leading fields, so 1 means LftNr alone; two records may share every
  // other value but not this one.
  def.key_field_count = 1;
  // Customer numbers may repeat in this index. Records with the same number follow each other by
  // LftNr, so 1 comes before 5 among those with number 0.
  def.indexes = {{"IKundenNr", {"KundenNr"}}};
  return def;
}

// Builds a row in the column order of address_def(); Gebtag and Beitrag stay NULL.
Record address(std::int64_t lftnr, std::int64_t kundennr, bool aktiv, std::string name) {
  return {lftnr, kundennr, aktiv, std::move(name), Value{}, Value{}};
}

// The table layer's behaviour is the same over either storage: the memory one the page tests use,
// and the office's Paradox files (here on a simulated disk).
enum class StorageKind { Memory, Paradox };

// The simulated disk is handed over as a shared pointer, so it lives on with the storage after
// this function returns. The folder is made here because the fixtures create their tables under
// /office; the memory storage gets no such step.
std::unique_ptr<Storage> make_storage(StorageKind kind) {
  if (kind == StorageKind::Memory) return make_memory_storage();
  auto disk = std::make_shared<paradox::SimulatedDisk>();
  disk->make_folders("/office");
  return make_paradox_storage(disk);
}

// GoogleTest constructs the fixture anew for each test and each storage kind, so a test may delete
// or change records without affecting the next one.
class TableTest : public ::testing::TestWithParam<StorageKind> {
 protected:
  TableTest() : storage_(make_storage(GetParam())), session_(*storage_) {
    // The rows are chosen so that the orders and filters can be told apart: by KundenNr they run
    // 1, 5, 3, 2, 4, 6 instead of 1 to 6, two records share number 0 with one active and one not,
    // and the inactive records 3 and 5 lie between active ones. Many expected lists below depend
    // on these values.
    const std::vector<Record> rows = {address(1, 0, true, "Adler"),     address(2, 105, true, "Berg"),
                                      address(3, 101, false, "Cramer"), address(4, 150, true, "Dorn"),
                                      address(5, 0, false, "Ebert"),    address(6, 300, true, "Fink")};
    storage_->create("/office/", "Adressen.db", address_def(), rows);
  }

  // Returns the table still closed, despite the name, so that the caller can set index and filter
  // before open(). The table refers to the fixture's session and must not outlive it.
  std::unique_ptr<Table> open_addresses() {
    auto t = std::make_unique<Table>(session_, "Adressen.db");
    t->set_database_name("/office/");
    return t;
  }

  // Collects one field over all visible records in the current index order. It starts with
  // first(), so the earlier position does not matter, and leaves the table on the last visible
  // record with eof() true; an empty selection gives an empty list. The table must be open, as
  // first() throws otherwise.
  static std::vector<std::int64_t> walk(Table& t, const char* field = "LftNr") {
    std::vector<std::int64_t> out;
    for (t.first(); !t.eof(); t.next()) out.push_back(t.field_by_name(field).as_integer());
    return out;
  }

  // Must stay declared before session_: members are constructed in this order, and the session
  // keeps a reference to the storage, which therefore also has to be destroyed after it.
  std::unique_ptr<Storage> storage_;
  Session session_;
};

TEST_P(TableTest, OpensOnFirstRecordAndWalksInKeyOrder) {
  auto t = open_addresses();
  t->open();
  EXPECT_TRUE(t->active());
  EXPECT_FALSE(t->eof());
  EXPECT_EQ(t->field_by_name("Name").as_string(), "Adler");
  EXPECT_EQ(walk(*t), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(t->eof());
  // Past the end the last record stays current.
  EXPECT_EQ(t->field_by_name("LftNr").as_integer(), 6);
  // A further move past the end changes nothing: eof() stays true.
  t->next();
  EXPECT_TRUE(t->eof());
  EXPECT_EQ(t->record_count(), 6);
}

TEST_P(TableTest, FilteredSecondaryIndex) {
  auto t = open_addresses();
  t->set_index_name("IKundenNr");
  // Numbers 100 to 199 belong to records 3 (101), 2 (105) and 4 (150). Record 3 is inactive, so
  // 105 and 150 remain, in index order. Aktiv is a Logical field compared with the number 1 here.
  t->set_filter("(KundenNr >= 100) and (KundenNr <= 199) and (Aktiv=1)");
  t->set_filtered(true);
  t->open();
  EXPECT_EQ(walk(*t, "KundenNr"), (std::vector<std::int64_t>{105, 150}));
  EXPECT_EQ(t->field_by_name("kundennr").as_integer(), 150);
}

TEST_P(TableTest, EmptySelection) {
  auto t = open_addresses();
  t->set_filter("(Kundennr=999) AND (Aktiv=1)");
  t->set_filtered(true);
  t->open();
  EXPECT_TRUE(t->eof());
  EXPECT_TRUE(t->is_empty());
  EXPECT_TRUE(t->field_by_name("LftNr").is_null());
  EXPECT_EQ(t->field_by_name("LftNr").as_integer(), 0);
  EXPECT_EQ(t->field_by_name("Name").as_string(), "");
  // On an empty selection last() has no record to land on, so eof() must stay set; a loop testing
  // eof() would otherwise read a record that is not there.
  t->last();
  EXPECT_TRUE(t->eof());
}

TEST_P(TableTest, FindKeyOnPrimaryAndSecondary) {
  auto t = open_addresses();
  t->open();
  EXPECT_TRUE(t->find_key({Value{std::int64_t{4}}}));
  EXPECT_EQ(t->field_by_name("Name").as_string(), "Dorn");
  // The text is converted to the key field's type before the search, so "99" looks for the number
  // 99. A miss must not move the table, which is why Dorn is checked again afterwards.
  EXPECT_FALSE(t->find_key({Value{std::string("99")}}));
  EXPECT_EQ(t->field_by_name("Name").as_string(), "Dorn");  // position kept
  EXPECT_TRUE(t->find_key({Value{std::string("2")}}));
  EXPECT_EQ(t->field_by_name("Name").as_string(), "Berg");
}

TEST_P(TableTest, AppendPostAndKeyViolation) {
  auto t = open_addresses();
  t->open();
  t->append();
  t->field_by_name("LftNr").set_string("7");
  t->field_by_name("Name").set_string("Gross");
  t->post();
  EXPECT_EQ(t->state(), TableState::Browse);
  EXPECT_EQ(t->field_by_name("Name").as_string(), "Gross");
  EXPECT_EQ(t->record_count(), 7);

  // LftNr 2 belongs to Berg. The refused post stores nothing and leaves the new record open in
  // Insert state, so a caller could correct the key and post again; here cancel() drops it, and
  // the count stays at 7.
  t->append();
  t->field_by_name("LftNr").set_integer(2);
  t->field_by_name("Name").set_string("Doppelt");
  EXPECT_THROW(t->post(), KeyViolation);
  EXPECT_EQ(t->state(), TableState::Insert);
  t->cancel();
  EXPECT_TRUE(t->find_key({Value{std::int64_t{2}}}));
  EXPECT_EQ(t->field_by_name("Name").as_string(), "Berg");
  EXPECT_EQ(t->record_count(), 7);
}

}  // namespace
}  // namespace tessaro::agendo::table

namespace tessaro::agendo::table {
namespace {

TEST_P(TableTest, EofOnEmptyTableAndEditBeginsAnAppend) {
  TableDef def = address_def();
  storage_->create("/office/", "Leer.db", def, {});
  Table t(session_, "Leer.db");
  // The table was created under the folder with a closing slash and is opened without one: both
  // spellings must lead to the same table.
  t.set_database_name("/office");
  t.open();
  EXPECT_TRUE(t.eof());
  EXPECT_TRUE(t.is_empty());
  // Moves on an empty table must neither throw nor clear eof().
  t.next();
  t.prior();
  t.last();
  EXPECT_TRUE(t.eof());
  // With no record to change, edit() begins a new one, so the state is Insert rather than Edit.
  // Code that edits and posts without looking first thus also works on an empty table.
  t.edit();
  EXPECT_EQ(t.state(), TableState::Insert);
  t["LftNr"].set_integer(1);
  t.post();
  EXPECT_FALSE(t.eof());
  EXPECT_FALSE(t.is_empty());
  EXPECT_EQ(t.record_count(), 1);
}

TEST_P(TableTest, NavigationOverAFilteredSelection) {
  auto t = open_addresses();
  t->set_filter("Aktiv = True");
  t->set_filtered(true);
  t->open();
  EXPECT_EQ(walk(*t), (std::vector<std::int64_t>{1, 2, 4, 6}));
  // eof() tells that a move went past the end, not that the last record is current. The walk
  // before left it true; last() lands on record 6 and clears it.
  t->last();
  EXPECT_FALSE(t->eof());
  EXPECT_EQ((*t)["LftNr"].as_integer(), 6);
  t->prior();
  EXPECT_EQ((*t)["LftNr"].as_integer(), 4);
  // first() sets bof() at once, and a prior() from there keeps the record. From the other end,
  // prior() took the table from 6 to 4, skipping the hidden record 5.
  t->first();
  EXPECT_TRUE(t->bof());
  t->prior();
  EXPECT_TRUE(t->bof());
  EXPECT_EQ((*t)["LftNr"].as_integer(), 1);
  // Switching the filter off shows every record again, from the first.
  t->set_filtered(false);
  EXPECT_EQ(walk(*t), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
  // A filter changed on an open table applies at once.
  t->set_filter("(Kundennr=0) AND (Aktiv=1)");
  t->set_filtered(true);
  EXPECT_EQ(walk(*t), (std::vector<std::int64_t>{1}));
  // With filtering already on, a new text moves the table to its first visible record without a
  // call to first(): only record 6, with customer number 300, is above 200.
  t->set_filter("KundenNr > 200");
  EXPECT_EQ((*t)["LftNr"].as_integer(), 6);
}

TEST_P(TableTest, PassingTheEndKeepsTheLastVisibleRecord) {
  struct Case {
    const char* index;
    const char* filter;
    std::int64_t last;
  };
  // In the first, fourth and fifth cases hidden records follow the last visible one. Going past
  // the end has to look at them and then come back: with "Aktiv = 0" the walk passes 6 and must
  // still end on 5, and with "Name < 'D'" it must end on Cramer, since "Dorn" sorts after "D".
  static constexpr Case kCases[] = {
      {"IKundenNr", "(KundenNr = 0) and (Aktiv = 1)", 1},  // a hidden record with the same key follows
      {"IKundenNr", "Aktiv = 1", 6},
      {"", "KundenNr > 100", 6},
      {"", "Aktiv = 0", 5},
      {"Name", "Name < 'D'", 3},
  };
  for (const Case& c : kCases) {
    auto t = open_addresses();
    t->set_index_name(c.index);
    t->set_filter(c.filter);
    t->set_filtered(true);
    t->open();
    while (!t->eof()) t->next();
    EXPECT_EQ((*t)["LftNr"].as_integer(), c.last) << c.index << " " << c.filter;
  }
}

TEST_P(TableTest, IndexNameAndFilterSurviveCloseAndOpen) {
  auto t = open_addresses();
  t->set_index_name("IKundenNr");
  t->set_filter("Aktiv=1");
  t->set_filtered(true);
  t->open();
  t->close();
  EXPECT_FALSE(t->active());
  EXPECT_EQ(t->state(), TableState::Inactive);
  t->open();
  EXPECT_EQ(t->index_name(), "IKundenNr");
  EXPECT_EQ(t->filter(), "Aktiv=1");
  EXPECT_EQ(walk(*t, "KundenNr"), (std::vector<std::int64_t>{0, 105, 150, 300}));
  // The walk above left eof() true. If this call opened the table afresh, it would stand on the
  // first record with eof() false.
  t->open();  // no effect on an open table
  EXPECT_TRUE(t->eof());
}

TEST_P(TableTest, IndexByName) {
  struct Case {
    const char* index;
    std::vector<std::int64_t> order;
  };
  // An index can be named in any case, by a field name alone, or by "I" and the key field, though
  // address_def() declares IKundenNr alone. The names rise together with the numbers, so the
  // expected order for "Name" is the same as that of the primary index.
  const Case kCases[] = {
      {"", {1, 2, 3, 4, 5, 6}},       {"IKundenNr", {1, 5, 3, 2, 4, 6}}, {"ikundennr", {1, 5, 3, 2, 4, 6}},
      {"ILftNr", {1, 2, 3, 4, 5, 6}}, {"Name", {1, 2, 3, 4, 5, 6}},      {"KundenNr", {1, 5, 3, 2, 4, 6}},
  };
  for (const Case& c : kCases) {
    auto t = open_addresses();
    t->set_index_name(c.index);
    t->open();
    EXPECT_EQ(walk(*t), c.order) << c.index;
  }
  auto t = open_addresses();
  t->set_index_name("IGibtEsNicht");
  // An unknown index name is accepted while the table is closed; the error comes at open() and
  // leaves the table inactive.
  EXPECT_THROW(t->open(), DatabaseError);
  EXPECT_FALSE(t->active());
}

TEST_P(TableTest, IndexChangeOnAnOpenTableKeepsTheRecord) {
  auto t = open_addresses();
  t->open();
  ASSERT_TRUE(t->find_key({Value{std::int64_t{4}}}));
  t->set_index_name("IKundenNr");
  EXPECT_EQ(t->index_name(), "IKundenNr");
  EXPECT_EQ((*t)["LftNr"].as_integer(), 4);
  // Shows that the new order is really in use: after number 150 comes 300, record 6, while by
  // LftNr the next would be 5.
  t->next();
  EXPECT_EQ((*t)["LftNr"].as_integer(), 6);
  // On an open table an unknown index is refused at once, and the name of the index in force stays
  // as it was.
  EXPECT_THROW(t->set_index_name("Unbekannt"), DatabaseError);
  EXPECT_EQ(t->index_name(), "IKundenNr");
}

TEST_P(TableTest, FindKeyOnTheSecondaryIndexHonoursTheFilter) {
  auto t = open_addresses();
  t->set_index_name("IKundenNr");
  t->open();
  ASSERT_TRUE(t->find_key({Value{std::int64_t{0}}}));
  EXPECT_EQ((*t)["LftNr"].as_integer(), 1);  // the first of two with KundenNr 0
  t->set_filter("Aktiv = 0");
  t->set_filtered(true);
  // Record 1 is the first match for number 0 but is active and so hidden. The search has to go on
  // through equal keys to reach record 5 instead of giving up at the first one.
  ASSERT_TRUE(t->find_key({Value{std::string("0")}}));
  EXPECT_EQ((*t)["LftNr"].as_integer(), 5);               // the visible one
  EXPECT_FALSE(t->find_key({Value{std::int64_t{105}}}));  // hidden by the filter
  EXPECT_EQ((*t)["LftNr"].as_integer(), 5);
  // Two different errors: a text that is no number fails in the conversion, while two values for
  // an index of one field are refused as more than the index holds.
  EXPECT_THROW(t->find_key({Value{std::string("abc")}}), ConversionError);
  EXPECT_THROW(t->find_key({Value{std::int64_t{1}}, Value{std::int64_t{2}}}), DatabaseError);
}

TEST_P(TableTest, FindNearest) {
  auto t = open_addresses();
  t->set_index_name("IKundenNr");
  t->open();
  // No record has 110. In index order it falls between 105 and 150, so the search stops at 150.
  ASSERT_TRUE(t->find_nearest(std::vector<Value>{std::int64_t{110}}));
  EXPECT_EQ((*t)["KundenNr"].as_integer(), 150);
  EXPECT_FALSE(t->find_nearest(std::vector<Value>{std::int64_t{1000}}));
  EXPECT_TRUE(t->eof());
}

// The appointment table: a key of four fields of three types.
TableDef appointment_def() {
  TableDef def;
  def.fields = {{"Datum", FieldType::Date, 0},
                {"Zeit", FieldType::Time, 0},
                {"Mitarbeiter", FieldType::Long, 0},
                {"KundenNr", FieldType::Long, 0},
                {"Termin", FieldType::Alpha, 40}};
  // The first four columns form the key together, in this order: day, time, employee number,
  // customer number. A search may give one to four of them from the left.
  def.key_field_count = 4;
  return def;
}

TEST_P(TableTest, FindKeyWithOneToFourValues) {
  const DateTime day = *make_date(2026, 12, 14);
  const DateTime ten = *make_time(10, 0, 0);
  const DateTime eleven = *make_time(11, 0, 0);
  // The rows are deliberately not in key order. By key they run A (10:00, 2), C (10:00, 3), B
  // (11:00), then D on the following day, so first() must give A although B was passed first.
  storage_->create("/office/", "Termin.db", appointment_def(),
                   std::vector<Record>{{day, eleven, std::int64_t{2}, std::int64_t{5}, std::string("B")},
                                       {day, ten, std::int64_t{2}, std::int64_t{5}, std::string("A")},
                                       {day, ten, std::int64_t{3}, std::int64_t{1}, std::string("C")},
                                       {DateTime{day.days + 1}, ten, std::int64_t{2}, std::int64_t{5},
                                        std::string("D")}});
  Table t(session_, "Termin.db");
  t.set_database_name("/office/");
  t.open();
  struct Case {
    std::vector<Value> key;
    const char* found;  // nullptr: not found
  };
  // With fewer than four values the first record sharing them is found: the day alone gives A, its
  // earliest appointment. Values may come as text in German form, and "10:00" without seconds
  // equals the stored 10:00:00. In the sixth case three values match but customer 6 does not, so
  // nothing is found.
  const Case kCases[] = {
      {{std::string("14.12.2026")}, "A"},
      {{day, std::string("11:00:00")}, "B"},
      {{day, ten, std::int64_t{3}}, "C"},
      {{day, ten, std::int64_t{2}, std::string("5")}, "A"},
      {{std::string("15.12.2026"), std::string("10:00"), std::string("2"), std::int64_t{5}}, "D"},
      {{day, ten, std::int64_t{2}, std::int64_t{6}}, nullptr},
      {{std::string("16.12.2026")}, nullptr},
  };
  for (const Case& c : kCases) {
    // Puts the table back on A before each search, so that a search without a result can be
    // checked to have left the position alone.
    t.first();
    const bool found = t.find_key(c.key);
    EXPECT_EQ(found, c.found != nullptr) << (c.found ? c.found : "-");
    EXPECT_EQ(t["Termin"].as_string(), found ? c.found : "A");
  }
}

TEST_P(TableTest, EditPostCancelAndRemove) {
  auto t = open_addresses();
  t->open();
  ASSERT_TRUE(t->find_key({Value{std::int64_t{3}}}));
  t->edit();
  EXPECT_EQ(t->state(), TableState::Edit);
  (*t)["Name"].set_string("Christ");
  EXPECT_EQ((*t)["Name"].as_string(), "Christ");  // the edited value is read back at once
  t->cancel();
  EXPECT_EQ((*t)["Name"].as_string(), "Cramer");

  t->edit();
  (*t)["Name"].set_string("Christ");
  (*t)["LftNr"].set_integer(10);  // a changed key moves the record
  // Record 3 becomes record 10: it is stored under the new key and gone from the old one, leaving
  // 1, 2, 4, 5, 6, 10.
  t->post();
  EXPECT_EQ((*t)["LftNr"].as_integer(), 10);  // the table stays on the posted record
  EXPECT_EQ((*t)["Name"].as_string(), "Christ");
  EXPECT_FALSE(t->find_key({Value{std::int64_t{3}}}));

  // A move discards an unposted change.
  t->first();
  t->edit();
  (*t)["Name"].set_string("Verworfen");
  t->next();
  EXPECT_EQ(t->state(), TableState::Browse);
  t->first();
  EXPECT_EQ((*t)["Name"].as_string(), "Adler");

  // Remove: the following record becomes current; at the end the last one, with eof.
  ASSERT_TRUE(t->find_key({Value{std::int64_t{4}}}));
  t->remove();
  EXPECT_EQ((*t)["LftNr"].as_integer(), 5);
  // The last record is now the one posted as 10. Removing it leaves nothing after it, so the table
  // falls back to 6 and sets eof().
  t->last();
  t->remove();
  EXPECT_TRUE(t->eof());
  EXPECT_EQ((*t)["LftNr"].as_integer(), 6);
  EXPECT_EQ(walk(*t), (std::vector<std::int64_t>{1, 2, 5, 6}));

  // Remove while inserting only drops the new record.
  t->append();
  t->remove();
  EXPECT_EQ(t->record_count(), 4);
}

TEST_P(TableTest, RemoveUnderAFilterMovesToTheNextVisibleRecord) {
  auto t = open_addresses();
  t->set_filter("Aktiv=1");
  t->set_filtered(true);
  t->open();
  ASSERT_TRUE(t->find_key({Value{std::int64_t{2}}}));
  t->remove();
  // The record after the removed one is hidden by the filter, so remove() has to skip on to the
  // next visible one.
  EXPECT_EQ((*t)["LftNr"].as_integer(), 4);  // 3 is inactive
  t->first();
  while (!t->is_empty()) t->remove();
  EXPECT_TRUE(t->eof());
  // With no visible record left there is nothing current to delete, even though records 3 and 5
  // are still stored; remove() throws rather than touching a hidden one.
  EXPECT_THROW(t->remove(), DatabaseError);
  EXPECT_EQ(t->record_count(), 2);  // the inactive ones remain
}

TEST_P(TableTest, KeyViolationOnEditKeepsTheFirstRecord) {
  auto t = open_addresses();
  t->open();
  ASSERT_TRUE(t->find_key({Value{std::int64_t{5}}}));
  t->edit();
  (*t)["LftNr"].set_integer(1);
  (*t)["Name"].set_string("Neu");
  // Changing 5 into the existing key 1 must be refused like a duplicate append. Neither record is
  // altered in storage: the edited values stay readable until cancel() brings Ebert back, and key
  // 1 still holds Adler.
  EXPECT_THROW(t->post(), KeyViolation);
  EXPECT_EQ(t->state(), TableState::Edit);
  EXPECT_EQ((*t)["Name"].as_string(), "Neu");
  t->cancel();
  EXPECT_EQ((*t)["Name"].as_string(), "Ebert");
  ASSERT_TRUE(t->find_key({Value{std::int64_t{1}}}));
  EXPECT_EQ((*t)["Name"].as_string(), "Adler");
}

TEST_P(TableTest, PostedRecordOutsideTheFilterStaysCurrent) {
  auto t = open_addresses();
  t->set_filter("Aktiv=1");
  t->set_filtered(true);
  t->open();
  t->append();
  (*t)["LftNr"].set_integer(20);
  (*t)["Aktiv"].set_boolean(false);
  // The new record is inactive, so the filter hides it. The table stands on it all the same until
  // the next move, so a caller can read back what it just stored; the walk after that no longer
  // meets it.
  t->post();
  EXPECT_EQ((*t)["LftNr"].as_integer(), 20);
  EXPECT_EQ(walk(*t), (std::vector<std::int64_t>{1, 2, 4, 6}));
}

TEST_P(TableTest, FieldsNeedAnOpenTableAndEditState) {
  auto t = open_addresses();
  EXPECT_THROW(t->field_by_name("Name"), DatabaseError);
  EXPECT_THROW(t->first(), DatabaseError);
  // eof() differs from field access and moves on a closed table: it answers true instead of
  // throwing, so a loop testing it just ends.
  EXPECT_TRUE(t->eof());
  t->open();
  EXPECT_THROW(t->field_by_name("Gibtsnicht"), DatabaseError);
  // Positions count from 0, so with six fields 5 is the highest one.
  EXPECT_THROW(t->field(6), DatabaseError);
  EXPECT_THROW((*t)["Name"].set_string("x"), DatabaseError);  // browse state
  EXPECT_EQ(t->field_count(), 6);
  EXPECT_EQ(t->field(3).name(), "Name");
  EXPECT_EQ(t->field_by_name("NAME").index(), 3);
  EXPECT_EQ(t->field_by_name("gebtag").type(), FieldType::Date);
  // A Field holds a pointer to its table and a position, not a value. After close() it can still
  // be called but throws; it must not be used once the Table object itself is gone.
  Field name = t->field_by_name("Name");
  t->close();
  EXPECT_THROW((void)name.as_string(), DatabaseError);  // a handle of a closed table
}

TEST_P(TableTest, BadFilterIsAnErrorWhenItApplies) {
  auto t = open_addresses();
  t->set_filter("(KundenNr >= ) and");
  t->set_filtered(true);
  // Written with try and catch instead of EXPECT_THROW because the message is checked too: it has
  // to contain the filter text, so that the faulty one can be found. ADD_FAILURE reports the case
  // where open() does not throw.
  try {
    t->open();
    ADD_FAILURE() << "opened";
  } catch (const DatabaseError& error) {
    EXPECT_NE(std::string(error.what()).find("(KundenNr >= ) and"), std::string::npos);
  }
  EXPECT_FALSE(t->active());
  // A filter text is parsed when it has to apply, so with filtering off the same bad text does not
  // stop the opening. Switching filtering on then fails and leaves it off.
  t->set_filtered(false);
  t->open();
  EXPECT_THROW(t->set_filtered(true), DatabaseError);
  EXPECT_FALSE(t->filtered());
  t->set_filter("Aktiv=1");
  t->set_filtered(true);
  EXPECT_THROW(t->set_filter("Aktiv=="), DatabaseError);
  EXPECT_EQ(t->filter(), "Aktiv=1");  // the old filter stays in force
  EXPECT_EQ(walk(*t), (std::vector<std::int64_t>{1, 2, 4, 6}));
  t->set_filter("");  // an empty filter selects everything
  EXPECT_EQ(walk(*t).size(), 6u);
}

// Whole-number and Logical fields are read in place by the Paradox storage's cursors and through
// values by the memory storage: filters, ranges and the fields' readings come out the same,
// NULL included, and constants of another type still compare as values do.
TEST_P(TableTest, WholeNumberFieldsFilterAndReadAlikeInEitherStorage) {
  // Adds two records to the six: 7 with KundenNr and Aktiv NULL, and 8 with the negative number
  // -5. They go through append and post rather than create(), so values set field by field are
  // covered as well.
  auto extra = open_addresses();
  extra->open();
  for (const Record& row : {Record{std::int64_t{7}, Value{}, Value{}, std::string("Gast"), Value{}, Value{}},
                            address(8, -5, true, "Horn")}) {
    extra->append();
    for (int field = 0; field < extra->field_count(); ++field)
      extra->field(field).set_value(row[static_cast<std::size_t>(field)]);
    extra->post();
  }
  extra->close();

  struct Case {
    const char* index;
    const char* filter;
    std::vector<std::int64_t> numbers;
  };
  // Record 7 appears just where LftNr alone is compared. NULL satisfies neither "= 0" nor "<>
  // 105", neither "Aktiv = 0" nor "Aktiv <> 1". The bound 100.5 is not whole and must not be cut
  // to fit the field; 101 and above pass. By IKundenNr, -5 to 105 gives 8 (-5), 1 and 5 (0), 3
  // (101), 2 (105).
  const Case cases[] = {
      {"", "KundenNr = 0", {1, 5}},
      {"", "KundenNr > 100", {2, 3, 4, 6}},
      {"", "KundenNr < 0", {8}},
      {"", "KundenNr <> 105", {1, 3, 4, 5, 6, 8}},
      {"", "KundenNr >= 100.5", {2, 3, 4, 6}},
      {"", "Aktiv = True", {1, 2, 4, 6, 8}},
      {"", "Aktiv = 0", {3, 5}},
      {"", "Aktiv <> 1", {3, 5}},
      {"", "(KundenNr = 0) AND (Aktiv=1)", {1}},
      {"", "LftNr >= 7", {7, 8}},
      {"", "(LftNr > 2) and (LftNr < 5)", {3, 4}},
      {"IKundenNr", "(KundenNr >= -5) and (KundenNr <= 105)", {8, 1, 5, 3, 2}},
      {"IKundenNr", "(KundenNr > 0) and (KundenNr < 150) and (Aktiv=1)", {2}},
      // Not only whole numbers joined by AND: the whole expression is evaluated.
      {"", "(KundenNr = 0) or (Aktiv = 0)", {1, 3, 5}},
      {"", "(Aktiv = 1) and (Name = 'Horn')", {8}},
      {"", "(KundenNr > 100) and not (Aktiv = 1)", {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    auto t = open_addresses();
    t->set_index_name(c.index);
    t->set_filter(c.filter);
    t->set_filtered(true);
    t->open();
    EXPECT_EQ(walk(*t), c.numbers);
  }

  auto t = open_addresses();
  t->open();
  // Reading a NULL gives the default of the requested type: empty text, 0 or false. The filter
  // still tells it from a stored 0, as "KundenNr = 0" above passed over this record.
  ASSERT_TRUE(t->find_key({Value{std::int64_t{7}}}));
  EXPECT_EQ(t->field_by_name("KundenNr").text().bytes, "");
  EXPECT_EQ(t->field_by_name("KundenNr").as_integer(), 0);
  EXPECT_FALSE(t->field_by_name("Aktiv").as_boolean());
  EXPECT_EQ(t->field_by_name("Aktiv").as_integer(), 0);
  ASSERT_TRUE(t->find_key({Value{std::int64_t{8}}}));
  EXPECT_EQ(t->field_by_name("KundenNr").text().bytes, "-5");
  EXPECT_EQ(t->field_by_name("LftNr").text().bytes, "8");
  EXPECT_TRUE(t->field_by_name("Aktiv").as_boolean());
  EXPECT_EQ(t->field_by_name("Aktiv").as_integer(), 1);
  EXPECT_EQ(t->field_by_name("Aktiv").text().bytes, "True");
}

}  // namespace
}  // namespace tessaro::agendo::table

namespace tessaro::agendo::table {
namespace {

// Runs every TableTest case once per storage. The function supplies the last part of the test
// name, which must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Storages, TableTest, ::testing::Values(StorageKind::Memory, StorageKind::Paradox),
                         [](const auto& info) { return info.param == StorageKind::Memory ? "Memory" : "Paradox"; });

// Filters that bound the leading field of the index start and end the walk there: every move
// must see exactly the records that a walk over the whole table would.
TEST(TableRange, WalksOverABoundedLeadingFieldSeeWhatAFullWalkSees) {
  auto storage = make_memory_storage();
  Session session(*storage);
  TableDef def = address_def();
  std::vector<Record> rows;
  // Spreads 60 records over few customer numbers so that range limits fall on groups of equal
  // keys. The number is a multiple of ten from 0 to 80: for i = 17, 629 % 9 is 8, giving 80. Each
  // eleventh record has NULL, and each third is inactive.
  for (int i = 1; i <= 60; ++i) {
    const Value kundennr = i % 11 == 0 ? Value{} : Value{std::int64_t{(i * 37) % 9 * 10}};
    rows.push_back({std::int64_t{i}, kundennr, i % 3 != 0, "N" + std::to_string(i), Value{}, Value{}});
  }
  storage->create("", "Adressen.db", def, rows);

  struct Case {
    const char* index;
    const char* filter;
  };
  // Covers closed, open and one-sided bounds, selections with no record, and conditions that are
  // not one plain range. As customer numbers are multiples of ten, nothing lies strictly between
  // 20 and 30; "LftNr < 1" is empty as well. The one with "or" needs 1, 2, 3 and then 40.
  const Case kCases[] = {
      {"", "LftNr = 17"},
      {"", "(LftNr >= 10) and (LftNr < 20) and (Aktiv = 1)"},
      {"", "(LftNr > 58)"},
      {"", "(LftNr < 1)"},
      {"", "(LftNr <= 3) or (LftNr = 40)"},
      {"IKundenNr", "(KundenNr >= 10) and (KundenNr <= 40) and (Aktiv=1)"},
      {"IKundenNr", "KundenNr = 0"},
      {"IKundenNr", "(KundenNr > 20) and (KundenNr < 30)"},
      {"IKundenNr", "(KundenNr >= 80)"},
      {"KundenNr", "(KundenNr < 30) and not (Aktiv = 1)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.index) + " / " + c.filter);
    Table all(session, "Adressen.db");
    all.set_index_name(c.index);
    all.open();
    // The expected list is made without the table's own filtering: an unfiltered table walks all
    // records in the same index order, and the compiled filter judges each one. The record handed
    // to matches() holds every field in column order.
    const Filter filter = Filter::compile(c.filter, all.definition());
    std::vector<std::int64_t> expected;
    std::vector<Record> seen;
    for (all.first(); !all.eof(); all.next()) {
      Record record;
      for (int f = 0; f < all.field_count(); ++f) record.push_back(all.field(f).value());
      if (filter.matches(record)) expected.push_back(all.field_by_name("LftNr").as_integer());
    }

    Table t(session, "Adressen.db");
    t.set_index_name(c.index);
    t.set_filter(c.filter);
    t.set_filtered(true);
    t.open();
    // One handle serves all the loops below, as it reads whichever record is current at the moment
    // of the call.
    const Field lftnr = t.field_by_name("LftNr");
    std::vector<std::int64_t> forward;
    for (t.first(); !t.eof(); t.next()) forward.push_back(lftnr.as_integer());
    EXPECT_EQ(forward, expected);
    EXPECT_EQ(t.is_empty(), expected.empty());
    if (!expected.empty()) {
      EXPECT_EQ(lftnr.as_integer(), expected.back()) << "passing the end keeps the last record";
    }

    std::vector<std::int64_t> backward;
    // bof() becomes true when prior() tries to go before the first record, not on arriving there,
    // so the first record is collected too, even when it is the only one. Inserting at the front
    // turns the backward walk into the forward order for the comparison.
    for (t.last(); !t.bof(); t.prior()) backward.insert(backward.begin(), lftnr.as_integer());
    EXPECT_EQ(backward, expected);

    // A key search sees only what the filter lets through.
    for (const Record& row : rows) {
      const std::int64_t nr = std::get<std::int64_t>(row[0]);
      const bool visible = std::find(expected.begin(), expected.end(), nr) != expected.end();
      // The search value is an LftNr, which fits the primary index alone; under the other indexes
      // it would be taken for a customer number.
      if (std::string_view(c.index).empty()) {
        EXPECT_EQ(t.find_key({Value{nr}}), visible) << nr;
        if (visible) {
          EXPECT_EQ(lftnr.as_integer(), nr);
        }
      }
    }
  }
}

TEST(TableSession, PasswordsOpenProtectedTables) {
  auto storage = make_memory_storage();
  TableDef def;
  def.fields = {{"Nr", FieldType::Long, 0}};
  def.password = "GreenOrchid";
  storage->create("/daten/", "Mitarb.db", def, {});
  Session session(*storage);
  session.set_network_folder("C:\\Daten\\Netz");
  Table t(session, "Mitarb.db");
  t.set_database_name("/daten/");
  // Without the password the table cannot be opened. The same Table object opens after the
  // password is added to the session, so the passwords are looked up at each opening, not when the
  // table is constructed.
  EXPECT_THROW(t.open(), DatabaseError);
  session.add_password("GreenOrchid");
  t.open();
  EXPECT_TRUE(t.active());
  // The folder was set with backslashes and comes back equal to the path with forward slashes.
  EXPECT_EQ(session.open_options().control_folder, std::filesystem::path("C:/Daten/Netz"));
}

TEST(TableJournal, FindKeyOnATextIndexField) {
  auto storage = make_memory_storage();
  Session session(*storage);
  TableDef def;
  def.fields = {{"ID", FieldType::AutoInc, 0},
                {"LftNr", FieldType::Long, 0},
                {"Bezeichnung", FieldType::Alpha, 10},
                {"Nummer", FieldType::Long, 0}};
  def.key_field_count = 1;
  def.indexes = {{"INummer", {"LftNr", "Bezeichnung", "Nummer"}}};
  // ID is left NULL and filled in by the table, here 1, 2 and 3 in the order of the rows.
  storage->create("", "Webline.db", def,
                  std::vector<Record>{{Value{}, std::int64_t{7}, std::string("Vertrag"), std::int64_t{3}},
                                      {Value{}, std::int64_t{7}, std::string("Adresse"), std::int64_t{2}},
                                      {Value{}, std::int64_t{8}, std::string("Adresse"), std::int64_t{1}}});
  Table t(session, "Webline.db");
  t.set_index_name("INummer");
  t.open();
  // Two values for an index of three fields: the remaining field is free, and the record with
  // Nummer 2 is found.
  ASSERT_TRUE(t.find_key({Value{std::int64_t{7}}, Value{std::string("Adresse")}}));
  EXPECT_EQ(t["Nummer"].as_integer(), 2);
  t.remove();
  EXPECT_FALSE(t.find_key({Value{std::int64_t{7}}, Value{std::string("Adresse")}}));
  ASSERT_TRUE(t.find_key({Value{std::string("7")}, Value{std::string("Vertrag")}, Value{std::string("3")}}));
  EXPECT_EQ(t["ID"].as_integer(), 1);
  EXPECT_FALSE(t.find_key({Value{std::int64_t{7}}, Value{std::string("adresse")}}));  // case counts
  // Back on the primary index a new row gets the next number.
  t.close();
  t.set_index_name("");
  t.open();
  t.append();
  t["LftNr"].set_integer(7);
  t["Bezeichnung"].set_string("Adresse");
  t["Nummer"].set_integer(3);
  t.post();
  // The numbers 1 to 3 were given out and record 2 has since been removed. The new row gets 4: the
  // gap is not filled again.
  EXPECT_EQ(t["ID"].as_integer(), 4);
  t.last();
  EXPECT_EQ(t["ID"].as_integer(), 4);
}

// ------------------------------------------------------------------ a table of an international order

// Text keys and text indexes come in the order the office's Paradox files give them (without
// regard to case and accents first, for an international sort order), over the memory storage as
// over the Paradox storage.

// Keyed by a name; a second table keyed by a number with an index on the name.
TableDef names_def(const std::string& sort_order) {
  TableDef def;
  def.fields = {{"Name", FieldType::Alpha, 20}, {"Nr", FieldType::Long, 0}};
  def.key_field_count = 1;
  def.sort_order = sort_order;
  return def;
}

TableDef numbers_def(const std::string& sort_order) {
  TableDef def;
  def.fields = {{"Nr", FieldType::Long, 0}, {"Name", FieldType::Alpha, 20}};
  def.key_field_count = 1;
  def.indexes = {{"IName", {"Name"}}};
  def.sort_order = sort_order;
  return def;
}

// Mixes upper case, lower case and accented first letters so that the two sort orders give clearly
// different lists. The position here, counted from 1, becomes the record's number.
const std::vector<std::string> kNames = {"zebra", "Birne", "Äpfel", "apfel", "Zander", "Öl", "Ofen", "éclair"};

struct OrderCase {
  const char* sort_order;
  std::vector<std::string> order;  // the names in the table's order
  const char* before_ahre;         // the name that "Ähre" comes before
};

// In the international order "Ähre" compares as "ahre" and comes before "apfel", as h is before p,
// so it goes to the very front. By bytes, capitals come before small letters and accented letters
// after both, so it follows "zebra" and stands before "Äpfel".
const OrderCase kCases[] = {
    {"ANSIINTL", {"apfel", "Äpfel", "Birne", "éclair", "Ofen", "Öl", "Zander", "zebra"}, "apfel"},
    // DBWINUS0, the one we declare for code page 1252: by the bytes.
    {"", {"Birne", "Ofen", "Zander", "apfel", "zebra", "Äpfel", "Öl", "éclair"}, "Äpfel"},
};

// Each run combines one storage with one sort order: element 0 of the parameter is the storage
// kind, element 1 the order with its expected list.
class SortOrder : public ::testing::TestWithParam<std::tuple<StorageKind, OrderCase>> {
 protected:
  SortOrder() : storage_(make_storage(std::get<0>(GetParam()))), session_(*storage_) {
    // Both tables hold the same pairs with the columns swapped, one keyed by the name and one
    // reaching it through an index. One expected list therefore serves both. Numbers 1 to 8 are
    // used, which leaves 9 free for a record added later.
    std::vector<Record> by_name, by_number;
    std::int64_t number = 1;
    for (const std::string& name : kNames) {
      by_name.push_back({name, number});
      by_number.push_back({number, name});
      ++number;
    }
    storage_->create("/office/", "Namen.db", names_def(order().sort_order), by_name);
    storage_->create("/office/", "Nummern.db", numbers_def(order().sort_order), by_number);
  }

  const OrderCase& order() const { return std::get<1>(GetParam()); }

  // Returns the table already open, on its first record in the order of the given index.
  std::unique_ptr<Table> open(const std::string& file, const std::string& index = "") {
    auto table = std::make_unique<Table>(session_, file);
    table->set_database_name("/office/");
    table->set_index_name(index);
    table->open();
    return table;
  }

  static std::vector<std::string> forward(Table& table) {
    std::vector<std::string> names;
    for (table.first(); !table.eof(); table.next()) names.push_back(table["Name"].as_string());
    return names;
  }

  // Steps back a fixed number of times instead of testing bof(), so it fits a table holding
  // exactly the names of kNames. The last prior() is made on the first record and leaves it
  // current. Names go in at the front, so the result reads in forward order.
  static std::vector<std::string> backward(Table& table) {
    std::vector<std::string> names;
    table.last();
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      names.insert(names.begin(), table["Name"].as_string());
      table.prior();
    }
    return names;
  }

  std::unique_ptr<Storage> storage_;
  Session session_;
};

TEST_P(SortOrder, TextKeysAndIndexesWalkInTheTablesOrder) {
  auto by_key = open("Namen.db");
  EXPECT_EQ(forward(*by_key), order().order);
  EXPECT_EQ(backward(*by_key), order().order);
  auto by_index = open("Nummern.db", "IName");
  EXPECT_EQ(forward(*by_index), order().order);
}

TEST_P(SortOrder, FindKeyAndFindNearestMeetTheTablesOrder) {
  auto by_key = open("Namen.db");
  const Value apples[] = {std::string("Äpfel")};
  ASSERT_TRUE(by_key->find_key(apples));
  EXPECT_EQ((*by_key)["Nr"].as_integer(), 3);
  // The next record after "Äpfel" in the table's order, and the first at or after "B".
  by_key->next();
  // "Äpfel" is last in neither order, so there is a name after it: "Birne" in the international
  // order, "Öl" by bytes.
  const auto after = std::find(order().order.begin(), order().order.end(), "Äpfel") + 1;
  EXPECT_EQ((*by_key)["Name"].as_string(), *after);
  // No name equals "B"; "Birne" is the first at or after it in both orders, although different
  // names stand before it.
  const Value b[] = {std::string("B")};
  by_key->find_nearest(b);
  const auto nearest = std::find(order().order.begin(), order().order.end(), "Birne");
  EXPECT_EQ((*by_key)["Name"].as_string(), *nearest);
  // A name that differs only in case or accent is another key.
  const Value apple_upper[] = {std::string("APFEL")};
  // The international order ignores case at first when sorting, yet find_key() still needs the
  // exact text, so "apfel" is no match.
  EXPECT_FALSE(by_key->find_key(apple_upper));
}

TEST_P(SortOrder, AnAppendedRecordTakesItsPlaceInTheTablesOrder) {
  auto by_key = open("Namen.db");
  by_key->append();
  (*by_key)["Name"].set_string("Ähre");
  (*by_key)["Nr"].set_integer(9);
  by_key->post();
  // The new name has to appear at its sorted place, not at the end where it was added; the rest of
  // the list is unchanged.
  std::vector<std::string> expected = order().order;
  expected.insert(std::find(expected.begin(), expected.end(), order().before_ahre), "Ähre");
  EXPECT_EQ(forward(*by_key), expected);
  auto by_index = open("Nummern.db", "IName");
  by_index->append();
  (*by_index)["Nr"].set_integer(9);
  (*by_index)["Name"].set_string("Ähre");
  by_index->post();
  EXPECT_EQ(forward(*by_index), expected);
}

// Two storages and two orders give four runs of each test, with names such as MemoryInternational
// and ParadoxBytes.
INSTANTIATE_TEST_SUITE_P(Storages, SortOrder,
                         ::testing::Combine(::testing::Values(StorageKind::Memory, StorageKind::Paradox),
                                            ::testing::ValuesIn(kCases)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == StorageKind::Memory ? "Memory" : "Paradox") +
                                  (*std::get<1>(info.param).sort_order ? "International" : "Bytes");
                         });

}  // namespace
}  // namespace tessaro::agendo::table
