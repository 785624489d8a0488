#pragma once
// Field types, field definitions and values of table records, independent of the file format.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "common/datetime.h"

namespace tessaro::paradox {

// The Paradox field types, by their type letters.
enum class FieldType : char {
  Alpha = 'A',  // text, size = maximum length in bytes of the table's code page
  Date = 'D',
  Short = 'S',     // 16-bit integer
  Long = 'I',      // 32-bit integer
  Currency = '$',  // double
  Number = 'N',    // double
  Logical = 'L',
  Memo = 'M',           // text, size = bytes kept in the record
  Blob = 'B',           // bytes, size = bytes kept in the record
  FormattedMemo = 'F',  // text
  Ole = 'O',            // bytes
  Graphic = 'G',        // bytes
  Time = 'T',           // milliseconds of the day
  Timestamp = '@',
  AutoInc = '+',  // 32-bit integer, numbered by the table
  Bcd = '#',      // decimal; size = number of decimals (scale)
  Bytes = 'Y',    // bytes, size = length
};

// Short, Long and AutoInc fields hold integers (their values are std::int64_t).
inline bool is_integer_type(FieldType type) {
  return type == FieldType::Short || type == FieldType::Long || type == FieldType::AutoInc;
}

struct FieldDef {
  std::string name;
  FieldType type = FieldType::Alpha;
  int size = 0;  // Alpha, Memo, Blob, FormattedMemo, Ole, Graphic, Bytes: size; Bcd: scale; else 0
  friend bool operator==(const FieldDef&, const FieldDef&) = default;
};

// One field's value. By field type:
//   NULL (no value)                  -> std::monostate
//   A, M, F (UTF-8 text), # (decimal text such as "-1.23"), B, O, G, Y (raw bytes) -> std::string
//   S, I, +                          -> std::int64_t
//   N, $                             -> double
//   L                                -> bool
//   D, T, @                          -> DateTime (D: whole days, T: fraction only, @: both)
using Value = std::variant<std::monostate, std::string, std::int64_t, double, bool, DateTime>;
using Record = std::vector<Value>;

inline bool is_null(const Value& value) { return std::holds_alternative<std::monostate>(value); }

// A secondary index: its name and the fields it orders by (ascending), in order.
struct IndexDef {
  std::string name;
  std::vector<std::string> fields;
  bool case_insensitive = false;
  friend bool operator==(const IndexDef&, const IndexDef&) = default;
};

// Everything needed to create a table.
struct TableDef {
  std::vector<FieldDef> fields;
  int key_field_count = 0;        // the first n fields form the primary key; 0 = unkeyed
  std::vector<IndexDef> indexes;  // maintained secondary indexes
  int code_page = 1252;
  // The sort order (language driver) by its name in the header: "ascii" and "DBWINUS0" order text
  // by its bytes, international ones ("ANSIINTL", "intl"...) without regard to case and accents
  // first. "" = the one we declare for the code page (DBWINUS0 for 1252).
  std::string sort_order;
  int block_size_kb = 2;  // 1, 2, 4, 8, 16 or 32
  std::string password;   // non-empty: the table is written encrypted
};

}  // namespace tessaro::paradox
