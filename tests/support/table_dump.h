#pragma once
// Test support: tables read as the tests compare them, through `pdxtool dump` (CSV: a header line,
// then one line per record, quoted where needed) and `pdxtool check`, and the CSV taken apart.
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/program_run.h"

namespace tessaro_test {

using Row = std::vector<std::string>;

struct Csv {
  Row header;
  std::vector<Row> rows;

  std::size_t column(std::string_view name) const;                            // throws when there is no such column
  const Row* row_where(std::string_view name, std::string_view value) const;  // nullptr when none
};

// RFC 4180 with LF line ends (quoted cells may hold commas, quotes and line breaks).
Csv parse_csv(std::string_view text);
// The CSV text again, quoted as the dumps quote: every line, the last too, ends with LF.
std::string csv_text(const Csv& csv);
// The CSV without the columns named in `names`.
Csv without_columns(const Csv& csv, const std::set<std::string>& names);

// The rows of a dump by column name.
using DumpRow = std::map<std::string, std::string>;
std::vector<DumpRow> rows_of_dump(std::string_view csv);
// The rows of `after` that `before` does not hold (compared as whole rows).
std::vector<DumpRow> added_rows(std::string_view before, std::string_view after);

// `pdxtool dump` of one table.
ProgramRun dump_table(const std::filesystem::path& table);
// `pdxtool dump` of every table under `folder`, by path relative to it (a failed dump gives its
// error message in place of the rows).
std::map<std::string, std::string> dump_tables(const std::filesystem::path& folder);
// `pdxtool check` of every table under `folder`: the failures' messages, empty when all pass.
std::vector<std::string> check_tables(const std::filesystem::path& folder);

}  // namespace tessaro_test
