#pragma once
// `pdxtool check --office FOLDER`: every table of an office's data folder (and of its year
// folders) checked as `pdxtool check` checks one, and its fields against those the web module
// reads, so that a missing or renamed field is named before every page fails on it.
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace tessaro::tools {

// A table of the office: where it lies and the fields the web module reads from it (by name,
// compared without regard to case).
struct OfficeTable {
  std::string file;  // "Mitarb.db"
  bool in_year_folder = false;
  std::vector<std::string> fields;
};
const std::vector<OfficeTable>& office_tables_read();

// Writes what it finds; true when every table is whole and has every field.
bool check_office(const std::filesystem::path& folder, const std::vector<std::string>& passwords, std::ostream& out);

}  // namespace tessaro::tools
