#include "paradox/read/table_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/errors.h"
#include "common/files.h"

namespace tessaro::paradox {
namespace fs = std::filesystem;
namespace {

std::string upper(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool is_companion_extension(const std::string& ext) {
  if (ext == "PX" || ext == "MB") return true;
  if (ext.size() == 3 && (ext[0] == 'X' || ext[0] == 'Y')) {
    return std::isxdigit(static_cast<unsigned char>(ext[1])) || ext[1] == 'G';
  }
  return false;
}

std::string joined(std::string_view folder, std::string_view file_name) {
  std::string path = to_slash_path(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  return path + to_slash_path(file_name);
}

}  // namespace

TableLocation locate_beside(const fs::path& db_file) {
  TableLocation location;
  location.db = db_file;
  location.stem = db_file.stem().string();
  const fs::path folder = db_file.parent_path();
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder.empty() ? fs::path(".") : folder, error)) {
    const fs::path name = entry.path().filename();
    if (upper(name.stem().string()) != upper(location.stem)) continue;
    std::string ext = name.extension().string();
    if (ext.size() < 2) continue;
    ext = upper(ext.substr(1));
    if (!is_companion_extension(ext)) continue;
    auto [it, inserted] = location.companions.emplace(ext, folder / name);
    // Prefer the spelling that matches the .DB's exactly.
    if (!inserted && name.stem().string() == location.stem) it->second = folder / name;
  }
  return location;
}

std::optional<TableLocation> locate_table(std::string_view folder, std::string_view file_name) {
  const auto found = resolve_nocase(joined(folder, file_name));
  if (!found) return std::nullopt;
  std::error_code error;
  if (!fs::is_regular_file(*found, error)) return std::nullopt;
  return locate_beside(*found);
}

TableLocation location_for_create(std::string_view folder, std::string_view file_name) {
  const fs::path db = resolve_for_create(joined(folder, file_name));
  std::error_code error;
  if (fs::exists(db, error)) return locate_beside(db);
  TableLocation location;
  location.db = db;
  location.stem = db.stem().string();
  return location;
}

}  // namespace tessaro::paradox
