#pragma once
// The rows of a `pdxtool dump` (CSV: a header line, one line per record, quoted where needed).
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro_test {

using DumpRow = std::map<std::string, std::string>;

std::vector<DumpRow> rows_of_dump(std::string_view csv);
// The rows of `after` that `before` does not hold (compared as whole rows).
std::vector<DumpRow> added_rows(std::string_view before, std::string_view after);

}  // namespace tessaro_test
