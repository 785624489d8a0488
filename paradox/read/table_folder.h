#pragma once
// The files of one table in its folder: STEM.DB with STEM.PX, STEM.MB, STEM.Xnn/.Ynn,
// STEM.XGn/.YGn beside it (format/file_names.h), found without regard to case.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "paradox/io/file_system.h"

namespace tessaro::paradox {

struct TableLocation {
  std::filesystem::path db;  // the .DB file (may not exist yet for create)
  std::string stem;          // its name without extension, as spelled on disk
  // Companion files by upper-case extension ("PX", "MB", "X06", "YG0"...).
  std::map<std::string, std::filesystem::path> companions;
};

// `folder` as configured ("" = current folder; "\" or "/"), `file_name` such as "Mitarb.db".
// nullopt when the .DB does not exist.
std::optional<TableLocation> locate_table(FileSystem& fs, std::string_view folder, std::string_view file_name);
// The companions beside an existing .DB path.
TableLocation locate_beside(FileSystem& fs, const std::filesystem::path& db_file);
// Where a new table goes (folders resolved without regard to case).
TableLocation location_for_create(FileSystem& fs, std::string_view folder, std::string_view file_name);

}  // namespace tessaro::paradox
