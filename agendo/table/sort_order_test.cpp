// The table layer over a table of an international sort order: text keys and text indexes come in
// the order the office's Paradox files give them (without regard to case and accents first), over
// the memory storage the page tests use as over the Paradox storage (on a simulated disk).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "agendo/table/table.h"
#include "paradox/io/simulated_disk.h"

namespace tessaro::agendo::table {
namespace {

enum class StorageKind { Memory, Paradox };

std::unique_ptr<Storage> make_storage(StorageKind kind) {
  if (kind == StorageKind::Memory) return make_memory_storage();
  auto disk = std::make_shared<paradox::SimulatedDisk>();
  disk->make_folders("/office");
  return make_paradox_storage(disk);
}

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

const std::vector<std::string> kNames = {"zebra", "Birne", "Äpfel", "apfel", "Zander", "Öl", "Ofen", "éclair"};

struct OrderCase {
  const char* sort_order;
  std::vector<std::string> order;  // the names in the table's order
  const char* before_ahre;         // the name that "Ähre" comes before
};

const OrderCase kCases[] = {
    {"ANSIINTL", {"apfel", "Äpfel", "Birne", "éclair", "Ofen", "Öl", "Zander", "zebra"}, "apfel"},
    // DBWINUS0, the one we declare for code page 1252: by the bytes.
    {"", {"Birne", "Ofen", "Zander", "apfel", "zebra", "Äpfel", "Öl", "éclair"}, "Äpfel"},
};

class SortOrder : public ::testing::TestWithParam<std::tuple<StorageKind, OrderCase>> {
 protected:
  SortOrder() : storage_(make_storage(std::get<0>(GetParam()))), session_(*storage_) {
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
  const auto after = std::find(order().order.begin(), order().order.end(), "Äpfel") + 1;
  EXPECT_EQ((*by_key)["Name"].as_string(), *after);
  const Value b[] = {std::string("B")};
  by_key->find_nearest(b);
  const auto nearest = std::find(order().order.begin(), order().order.end(), "Birne");
  EXPECT_EQ((*by_key)["Name"].as_string(), *nearest);
  // A name that differs only in case or accent is another key.
  const Value apple_upper[] = {std::string("APFEL")};
  EXPECT_FALSE(by_key->find_key(apple_upper));
}

TEST_P(SortOrder, AnAppendedRecordTakesItsPlaceInTheTablesOrder) {
  auto by_key = open("Namen.db");
  by_key->append();
  (*by_key)["Name"].set_string("Ähre");
  (*by_key)["Nr"].set_integer(9);
  by_key->post();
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

INSTANTIATE_TEST_SUITE_P(Storages, SortOrder,
                         ::testing::Combine(::testing::Values(StorageKind::Memory, StorageKind::Paradox),
                                            ::testing::ValuesIn(kCases)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == StorageKind::Memory ? "Memory" : "Paradox") +
                                  (*std::get<1>(info.param).sort_order ? "International" : "Bytes");
                         });

}  // namespace
}  // namespace tessaro::agendo::table
