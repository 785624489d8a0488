#pragma once
// Test support: a table's records as the engine reads them, for the tests that compare them with
// what they wrote (header only: the engine's own tests use it without the support library).
#include <string_view>
#include <vector>

#include "paradox/storage.h"

namespace tessaro_test {

// Every record of `table` in the order of `index` ("" for the key order).
inline std::vector<tessaro::paradox::Record> records_in(tessaro::paradox::StoredTable& table,
                                                        std::string_view index = "") {
  std::vector<tessaro::paradox::Record> records;
  auto cursor = table.cursor(index);
  for (bool on = cursor->first(); on; on = cursor->next()) records.push_back(cursor->record());
  return records;
}

}  // namespace tessaro_test
