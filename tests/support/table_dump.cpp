/*
 * Compares tables as text: an external program dumps or checks a table, and the CSV it prints is
 * taken apart here. A dump flows through parse_csv into a header and rows, then into maps keyed by
 * column name, which added_rows compares as whole values. without_columns and csv_text lead back
 * to text, so a comparison can leave chosen columns out. The folder functions work through a
 * sorted list of table files and report a failed run as text instead of throwing.
 */
#include "tests/support/table_dump.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "common/text.h"

namespace tessaro_test {

namespace fs = std::filesystem;

std::size_t Csv::column(std::string_view name) const {
  const auto at = std::find(header.begin(), header.end(), name);
  if (at == header.end()) throw std::runtime_error("no column " + std::string(name));
  return static_cast<std::size_t>(at - header.begin());
}

// The pointer refers into `rows`, so it lasts until that vector changes or goes away. An unknown
// column throws through column(), whereas a value that is not found gives nullptr.
const Row* Csv::row_where(std::string_view name, std::string_view value) const {
  const std::size_t c = column(name);
  for (const Row& row : rows)
    if (c < row.size() && row[c] == value) return &row;
  return nullptr;
}

Csv parse_csv(std::string_view text) {
  std::vector<Row> lines;
  Row line;
  std::string cell;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Inside quotes, commas and line feeds are content. Of a doubled quote one is kept, and ++i
    // steps over the second: `"a""b",c` gives the cells a"b and c.
    if (quoted) {
      if (c != '"') cell += c;
      else if (i + 1 < text.size() && text[i + 1] == '"') cell += text[++i];
      else quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      line.push_back(std::move(cell));
      // A moved-from string has unspecified content, so it is cleared before the next cell is
      // built.
      cell.clear();
    } else if (c == '\n') {
      line.push_back(std::move(cell));
      cell.clear();
      lines.push_back(std::move(line));
      line.clear();
    } else {
      cell += c;
    }
  }
  if (!line.empty() || !cell.empty()) {  // a last line without its line end
    line.push_back(std::move(cell));
    lines.push_back(std::move(line));
  }
  Csv csv;
  // Taking the front and begin() + 1 below needs at least one line; empty text gives a Csv without
  // header or rows.
  if (lines.empty()) return csv;
  csv.header = std::move(lines.front());
  csv.rows.assign(std::make_move_iterator(lines.begin() + 1), std::make_move_iterator(lines.end()));
  return csv;
}

namespace {

std::string csv_cell(std::string_view text) {
  // Quotes are added just for a comma, a quote, CR or LF; a"b becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string csv_line(const Row& row) {
  std::string line;
  for (std::size_t i = 0; i < row.size(); ++i) line += (i ? "," : "") + csv_cell(row[i]);
  return line + "\n";
}

}  // namespace

std::string csv_text(const Csv& csv) {
  std::string text = csv_line(csv.header);
  for (const Row& row : csv.rows) text += csv_line(row);
  return text;
}

Csv without_columns(const Csv& csv, const std::set<std::string>& names) {
  std::vector<std::size_t> kept;
  for (std::size_t c = 0; c < csv.header.size(); ++c)
    if (!names.contains(csv.header[c])) kept.push_back(c);
  // A row shorter than the header stays short: kept positions beyond its end are skipped, not
  // filled with blanks.
  const auto pick = [&](const Row& row) {
    Row out;
    for (std::size_t c : kept)
      if (c < row.size()) out.push_back(row[c]);
    return out;
  };
  Csv out{pick(csv.header), {}};
  for (const Row& row : csv.rows) out.rows.push_back(pick(row));
  return out;
}

std::vector<DumpRow> rows_of_dump(std::string_view text) {
  const Csv csv = parse_csv(text);
  std::vector<DumpRow> rows;
  for (const Row& values : csv.rows) {
    DumpRow row;
    // A short record leaves its missing columns out of the map, and of two columns with the same
    // name the later value wins.
    for (std::size_t i = 0; i < csv.header.size() && i < values.size(); ++i) row[csv.header[i]] = values[i];
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<DumpRow> added_rows(std::string_view before, std::string_view after) {
  std::vector<DumpRow> old_rows = rows_of_dump(before);
  std::vector<DumpRow> added;
  for (DumpRow& row : rows_of_dump(after)) {
    const auto found = std::find(old_rows.begin(), old_rows.end(), row);
    // A matched old row is used up, so duplicates count: before {A} and after {A, A} give one
    // added A.
    if (found != old_rows.end()) old_rows.erase(found);
    else added.push_back(std::move(row));
  }
  return added;
}

namespace {

std::vector<fs::path> tables_under(const fs::path& folder) {
  std::vector<fs::path> tables;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string extension = tessaro::to_lower_ascii(entry.path().extension().string());
    if (entry.is_regular_file() && extension == ".db") tables.push_back(entry.path());
  }
  // Directory iteration has no defined order; sorting gives repeatable results.
  std::sort(tables.begin(), tables.end());
  return tables;
}

}  // namespace

ProgramRun dump_table(const fs::path& table) {
  return run_program({PDXTOOL_PROGRAM, "dump", table.string()}, ".", {}, "", std::chrono::seconds(60));
}

std::map<std::string, std::string> dump_tables(const fs::path& folder) {
  std::map<std::string, std::string> dumps;
  for (const fs::path& table : tables_under(folder)) {
    const ProgramRun dump = dump_table(table);
    // Keys are relative paths, so dumps of two copies of a folder can be compared key by key.
    dumps[fs::relative(table, folder).string()] = dump.exit_code == 0 ? dump.output
                                                                      : "pdxtool dump failed: " + dump.errors;
  }
  return dumps;
}

std::vector<std::string> check_tables(const fs::path& folder) {
  std::vector<std::string> failures;
  for (const fs::path& table : tables_under(folder)) {
    const ProgramRun check =
        run_program({PDXTOOL_PROGRAM, "check", table.string()}, ".", {}, "", std::chrono::seconds(60));
    if (check.exit_code != 0) failures.push_back(table.string() + ": " + check.output + check.errors);
  }
  return failures;
}

}  // namespace tessaro_test
