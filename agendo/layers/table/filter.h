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
#include <string_view>
#include <vector>

#include "agendo/layers/table/value.h"

namespace agendo::table {

class Filter {
 public:
  // DatabaseError naming the text when it does not parse, names a field the table lacks, or
  // compares a field with a constant of a type it cannot take.
  static Filter compile(std::string_view text, const TableDef& def);

  bool matches(const Record& record) const;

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
  };

 private:
  friend class FilterParser;
  bool eval(int node, const Record& record) const;
  std::vector<Node> nodes_;
  std::vector<Value> constants_;
  int root_ = 0;
};

}  // namespace agendo::table
