#pragma once
// The order the engine gives text in a table's indexes, for storages that keep a table's records
// elsewhere (agendo's tables in memory) and must order them as its Paradox files are ordered.
#include <string_view>

#include "paradox/values.h"

namespace tessaro::paradox {

// <0, 0, >0 as the text `a` (UTF-8) comes before, with or after `b` in an index of a table of
// `def` (its code page and sort order). `case_insensitive`: a case-insensitive secondary index,
// which orders internationally whatever the table's sort order. Texts compare equal only when
// they are the same.
int compare_index_text(std::string_view a, std::string_view b, const TableDef& def, bool case_insensitive);

}  // namespace tessaro::paradox
