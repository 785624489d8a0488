#pragma once
// The order of field values, as indexes sort them and filters compare them.
#include <cstdint>
#include <optional>
#include <span>

#include "agendo/table/value.h"

namespace tessaro::agendo::table {

// <0, 0, >0 as a is before, equal to or after b. NULL comes before every value; integers and
// floating-point numbers compare by value; texts byte by byte (ASCII letters without regard to
// case when `ignore_case`); values of unrelated types by their kind, so the order stays total.
int compare_values(const Value& a, const Value& b, bool ignore_case = false);

// The number a constant stands for beside the values of a whole-number or Logical field read in
// place: an integer for Short, Long and AutoInc, a boolean (0 or 1) for Logical; nullopt for a
// constant of another type, which compare_values has to decide.
std::optional<std::int64_t> whole_number_constant(FieldType type, const Value& constant);
// compare_values of such a field's value, read in place as `stored`, and `constant`; nullopt as
// whole_number_constant.
std::optional<int> compare_whole_number(FieldType type, std::int64_t stored, bool stored_null, const Value& constant);

// Compares the first key.size() of the given field positions of `record` with `key`.
int compare_prefix(const Record& record, std::span<const int> positions, std::span<const Value> key,
                   bool ignore_case = false);

}  // namespace tessaro::agendo::table
