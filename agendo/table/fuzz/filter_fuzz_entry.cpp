/*
 * Turns arbitrary bytes into a filter text, compiles it against a fixed table and runs the result
 * over three fixed records, swallowing only the DatabaseError that a refused text raises.
 */
#include "agendo/table/fuzz/filter_fuzz_entry.h"

#include <string_view>
#include <vector>

#include "common/datetime.h"
#include "common/errors.h"
#include "agendo/table/filter.h"

namespace tessaro::agendo::table::fuzz {

namespace {

TableDef address_def() {
  TableDef def;
  // sample_records() fills these eleven fields by position, so a change here needs the same change
  // there.
  def.fields = {{"LftNr", FieldType::Long, 0},         {"KundenNr", FieldType::Long, 0},
                {"Aktiv", FieldType::Logical, 0},      {"Name", FieldType::Alpha, 40},
                {"Gebtag", FieldType::Date, 0},        {"Zeit", FieldType::Time, 0},
                {"AktDatum", FieldType::Timestamp, 0}, {"Beitrag", FieldType::Currency, 0},
                {"Prio", FieldType::Short, 0},         {"Satz", FieldType::Bcd, 2},
                {"Bemerkung", FieldType::Memo, 40}};
  def.key_field_count = 1;
  return def;
}

std::vector<Record> sample_records() {
  // The first record is all nulls, the second has a value in every field, and the third holds
  // zeros, empty texts and negative numbers.
  return {
      Record(11),
      {std::int64_t{1}, std::int64_t{150}, true, std::string("Meier"), DateTime{25000}, DateTime{0.5},
       DateTime{46370.25}, 99.5, std::int64_t{4}, std::string("1.25"), std::string("Notiz")},
      {std::int64_t{2}, std::int64_t{0}, false, std::string(""), DateTime{0}, DateTime{0}, DateTime{0}, -1.0,
       std::int64_t{-3}, std::string("-0.50"), std::string("")},
  };
}

}  // namespace

void filter_one_input(std::span<const std::uint8_t> data) {
  // Built on the first call and kept, since a fuzzer calls this function very often; const, so
  // that one input cannot affect the next.
  static const TableDef def = address_def();
  static const std::vector<Record> records = sample_records();
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  try {
    const Filter filter = Filter::compile(text, def);
    for (const Record& record : records) (void)filter.matches(record);
  } catch (const DatabaseError&) {
    // A text that does not compile: the expected answer.
  }
}

}  // namespace tessaro::agendo::table::fuzz
