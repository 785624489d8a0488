/*
 * Finds a table's .DB file and the companions beside it, without regard to case. locate_table and
 * location_for_create join folder and name and resolve the path through a FolderView over the
 * FileSystem; an existing file then goes to locate_beside, which lists its folder and collects the
 * matching companions. Only location_for_create accepts a path where nothing exists yet, and then
 * returns no companions.
 */
#include "paradox/read/table_folder.h"

#include "common/files.h"
#include "common/text.h"
#include "paradox/format/file_names.h"

namespace tessaro::paradox {
namespace fs = std::filesystem;
namespace {

std::string joined(std::string_view folder, std::string_view file_name) {
  std::string path = to_slash_path(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  return path + to_slash_path(file_name);
}

// Both lambdas hold files by reference, so the view must not outlive it.
FolderView view_of(FileSystem& files) {
  return FolderView{[&](const fs::path& path) { return files.kind(path) != EntryKind::Missing; },
                    [&](const fs::path& folder) { return files.list(folder); }};
}

}  // namespace

TableLocation locate_beside(FileSystem& files, const fs::path& db_file) {
  TableLocation location;
  location.db = db_file;
  location.stem = db_file.stem().string();
  const fs::path folder = db_file.parent_path();
  const std::string stem = to_upper_ascii(location.stem);
  for (const std::string& entry : files.list(folder.empty() ? fs::path(".") : folder)) {
    const fs::path name(entry);
    if (to_upper_ascii(name.stem().string()) != stem) continue;
    std::string ext = name.extension().string();
    // Skips names with no extension or a bare dot; substr(1) would throw on an empty string.
    if (ext.size() < 2) continue;
    ext = to_upper_ascii(ext.substr(1));
    if (!is_companion_extension(ext)) continue;
    auto [it, inserted] = location.companions.emplace(ext, folder / name);
    // Prefer the spelling that matches the .DB's exactly.
    if (!inserted && name.stem().string() == location.stem) it->second = folder / name;
  }
  return location;
}

std::optional<TableLocation> locate_table(FileSystem& files, std::string_view folder, std::string_view file_name) {
  const auto found = resolve_nocase(joined(folder, file_name), view_of(files));
  // A directory of that name counts as not found.
  if (!found || files.kind(*found) != EntryKind::File) return std::nullopt;
  return locate_beside(files, *found);
}

TableLocation location_for_create(FileSystem& files, std::string_view folder, std::string_view file_name) {
  const fs::path db = resolve_for_create(joined(folder, file_name), view_of(files));
  // When something already has that name, the companions beside it are returned too.
  if (files.kind(db) != EntryKind::Missing) return locate_beside(files, db);
  TableLocation location;
  location.db = db;
  location.stem = db.stem().string();
  return location;
}

}  // namespace tessaro::paradox
