#include "agendo/layers/table/table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agendo/common/errors.h"
#include "agendo/common/german_format.h"

namespace agendo::table {
namespace {

// An address table as the office keeps it: keyed on LftNr, secondary indexes by customer number.
TableDef address_def() {
  TableDef def;
  def.fields = {{"LftNr", FieldType::Long, 0},   {"KundenNr", FieldType::Long, 0}, {"Aktiv", FieldType::Logical, 0},
                {"Name", FieldType::Alpha, 10},  {"Gebtag", FieldType::Date, 0},   {"Beitrag", FieldType::Currency, 0}};
  def.key_field_count = 1;
  def.indexes = {{"IKundenNr", {"KundenNr"}}};
  return def;
}

Record address(std::int64_t lftnr, std::int64_t kundennr, bool aktiv, std::string name) {
  return {lftnr, kundennr, aktiv, std::move(name), Value{}, Value{}};
}

class TableTest : public ::testing::Test {
 protected:
  TableTest() : storage_(make_memory_storage()), session_(*storage_) {
    const std::vector<Record> rows = {address(1, 0, true, "Adler"),   address(2, 105, true, "Berg"),
                                      address(3, 101, false, "Cramer"), address(4, 150, true, "Dorn"),
                                      address(5, 0, false, "Ebert"),   address(6, 300, true, "Fink")};
    storage_->create("/office/", "Adressen.db", address_def(), rows);
  }

  std::unique_ptr<Table> open_addresses() {
    auto t = std::make_unique<Table>(session_, "Adressen.db");
    t->set_database_name("/office/");
    return t;
  }

  static std::vector<std::int64_t> walk(Table& t, const char* field = "LftNr") {
    std::vector<std::int64_t> out;
    for (t.first(); !t.eof(); t.next()) out.push_back(t.field_by_name(field).as_integer());
    return out;
  }

  std::unique_ptr<Storage> storage_;
  Session session_;
};

TEST_F(TableTest, OpensOnFirstRecordAndWalksInKeyOrder) {
  auto t = open_addresses();
  t->open();
  EXPECT_TRUE(t->active());
  EXPECT_FALSE(t->eof());
  EXPECT_EQ(t->field_by_name("Name").as_string(), "Adler");
  EXPECT_EQ(walk(*t), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(t->eof());
  // Past the end the last record stays current.
  EXPECT_EQ(t->field_by_name("LftNr").as_integer(), 6);
  t->next();
  EXPECT_TRUE(t->eof());
  EXPECT_EQ(t->record_count(), 6);
}

TEST_F(TableTest, FilteredSecondaryIndex) {
  auto t = open_addresses();
  t->set_index_name("IKundenNr");
  t->set_filter("(KundenNr >= 100) and (KundenNr <= 199) and (Aktiv=1)");
  t->set_filtered(true);
  t->open();
  EXPECT_EQ(walk(*t, "KundenNr"), (std::vector<std::int64_t>{105, 150}));
  EXPECT_EQ(t->field_by_name("kundennr").as_integer(), 150);
}

TEST_F(TableTest, EmptySelection) {
  auto t = open_addresses();
  t->set_filter("(Kundennr=999) AND (Aktiv=1)");
  t->set_filtered(true);
  t->open();
  EXPECT_TRUE(t->eof());
  EXPECT_TRUE(t->is_empty());
  EXPECT_TRUE(t->field_by_name("LftNr").is_null());
  EXPECT_EQ(t->field_by_name("LftNr").as_integer(), 0);
  EXPECT_EQ(t->field_by_name("Name").as_string(), "");
  t->last();
  EXPECT_TRUE(t->eof());
}

TEST_F(TableTest, FindKeyOnPrimaryAndSecondary) {
  auto t = open_addresses();
  t->open();
  EXPECT_TRUE(t->find_key({Value{std::int64_t{4}}}));
  EXPECT_EQ(t->field_by_name("Name").as_string(), "Dorn");
  EXPECT_FALSE(t->find_key({Value{std::string("99")}}));
  EXPECT_EQ(t->field_by_name("Name").as_string(), "Dorn");  // position kept
  EXPECT_TRUE(t->find_key({Value{std::string("2")}}));
  EXPECT_EQ(t->field_by_name("Name").as_string(), "Berg");
}

TEST_F(TableTest, AppendPostAndKeyViolation) {
  auto t = open_addresses();
  t->open();
  t->append();
  t->field_by_name("LftNr").set_string("7");
  t->field_by_name("Name").set_string("Gross");
  t->post();
  EXPECT_EQ(t->state(), TableState::Browse);
  EXPECT_EQ(t->field_by_name("Name").as_string(), "Gross");
  EXPECT_EQ(t->record_count(), 7);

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
}  // namespace agendo::table
