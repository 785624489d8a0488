#pragma once
// Filter texts of tables, compiled once against a table's fields and then tested per record.
//
// Grammar (keywords and field names without regard to case):
//   expression := term { OR term }
//   term       := factor { AND factor }
//   factor     := NOT factor | "(" expression ")" | comparison
//   comparison := operand op operand | field IS [NOT] NULL | logical-field
//   op         := = | <> | != | < | <= | > | >=
//   operand    := field | [field name] | number | 'text' | "text" | TRUE | FALSE | NULL
// A constant compared with a field is converted to the field's type when the filter is
// compiled: a logical field takes 1/0 or True/False, numbers take numbers or number texts, date
// and time fields take their German text forms. A text constant ending in "*" compared with =
// or <> matches the texts that begin with what stands before the "*". A field without a value
// passes no comparison but "= NULL" / "IS NULL". Texts compare case-sensitively.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "agendo/table/value.h"

namespace tessaro::paradox {
class Cursor;
}

namespace tessaro::agendo::table {

using paradox::Cursor;

class Filter {
 public:
  // DatabaseError naming the text when it does not parse, names a field the table lacks, or
  // compares a field with a constant of a type it cannot take.
  static Filter compile(std::string_view text, const TableDef& def);

  bool matches(const Record& record) const;
  // The same test on a cursor's current record, reading only the fields the filter names.
  bool matches(const Cursor& cursor) const;

  // Where the values of `field` of every matching record lie, taken from comparisons of the
  // field with constants that the whole filter requires (joined by AND at the top level).
  // The bounds are in the order of compare_values; a missing bound is nullopt.
  struct Bounds {
    std::optional<Value> lower;
    bool lower_inclusive = true;
    std::optional<Value> upper;
    bool upper_inclusive = true;
  };
  Bounds bounds_of(int field) const;

  enum class Op : unsigned char { Eq, Ne, Lt, Le, Gt, Ge };
  enum class Kind : unsigned char { True, False, And, Or, Not, Compare, CompareFields, IsNull, IsNotNull };
  struct Node {
    Kind kind = Kind::True;
    Op op = Op::Eq;
    bool prefix = false;        // Compare: text starts with the constant
    bool decimal_text = false;  // Compare: the field holds decimal text, the constant a number
    int left = -1;              // And / Or / Not
    int right = -1;             // And / Or
    int field = -1;             // Compare / CompareFields / IsNull / IsNotNull
    int other_field = -1;       // CompareFields
    int constant = -1;          // Compare: position in the constants
    // Compare of a whole-number or Logical field with a constant of its values' type, `number`
    // (a Logical one 0 or 1): a cursor that reads such fields in place is asked for the number
    // instead of a Value.
    bool whole_number = false;
    std::int64_t number = 0;
  };

 private:
  friend class FilterParser;
  template <typename Fields>
  bool eval(int node, const Fields& fields) const;
  void collect_bounds(int node, int field, Bounds& bounds) const;
  bool collect_conjuncts(int node);
  std::vector<Node> nodes_;
  std::vector<Value> constants_;
  int root_ = 0;
  // When the whole filter compares whole-number fields with constants, joined by AND (as the
  // lists' filters do): those comparisons, so that a cursor's record is tested in one loop.
  std::vector<int> conjuncts_;
};

}  // namespace tessaro::agendo::table
