/*
 * Turns CSV text into rows keyed by column name, and finds the rows one dump has beyond another. A
 * character-level reader moves a position through the text; the row builder calls it once for the
 * header, then until the text is used up. The comparison works on the finished rows.
 */
#include "tests/saves/table_dump.h"

#include <algorithm>

namespace tessaro_test {

namespace {

// One CSV record from `at` (advanced past its line end).
std::vector<std::string> csv_record(std::string_view csv, std::size_t& at) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  while (at < csv.size()) {
    const char c = csv[at++];
    if (quoted) {
      // Tested before the closing quote: inside quotes, a doubled quote stands for one quote
      // character, so "a""b" reads as a"b.
      if (c == '"' && at < csv.size() && csv[at] == '"') {
        fields.back() += '"';
        ++at;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else if (c == '\n') {
      break;
    } else if (c != '\r') {
      fields.back() += c;
    }
  }
  return fields;
}

}  // namespace

std::vector<DumpRow> rows_of_dump(std::string_view csv) {
  std::size_t at = 0;
  const std::vector<std::string> names = csv_record(csv, at);
  std::vector<DumpRow> rows;
  while (at < csv.size()) {
    const std::vector<std::string> values = csv_record(csv, at);
    DumpRow row;
    // Paired by position up to the shorter list, so a short record lacks its last columns instead
    // of holding them empty.
    for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) row[names[i]] = values[i];
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<DumpRow> added_rows(std::string_view before, std::string_view after) {
  std::vector<DumpRow> old_rows = rows_of_dump(before);
  std::vector<DumpRow> added;
  for (DumpRow& row : rows_of_dump(after)) {
    const auto found = std::find(old_rows.begin(), old_rows.end(), row);
    // Each old row cancels one equal new row: with one X before and two after, one X is returned.
    if (found != old_rows.end()) old_rows.erase(found);
    else added.push_back(std::move(row));
  }
  return added;
}

}  // namespace tessaro_test
