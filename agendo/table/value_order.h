#pragma once
// The order of field values, as indexes sort them and filters compare them.
#include <span>

#include "agendo/table/value.h"

namespace tessaro::agendo::table {

// <0, 0, >0 as a is before, equal to or after b. NULL comes before every value; integers and
// floating-point numbers compare by value; texts byte by byte (ASCII letters without regard to
// case when `ignore_case`); values of unrelated types by their kind, so the order stays total.
int compare_values(const Value& a, const Value& b, bool ignore_case = false);

// Compares the first key.size() of the given field positions of `record` with `key`.
int compare_prefix(const Record& record, std::span<const int> positions, std::span<const Value> key,
                   bool ignore_case = false);

}  // namespace tessaro::agendo::table
