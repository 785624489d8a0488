#include "paradox/txn/table_replacement.h"

#include <unistd.h>

#include <algorithm>

#include "common/errors.h"
#include "paradox/format/file_names.h"

namespace tessaro::paradox {
namespace fs = std::filesystem;
namespace {

void write_file_synced(FileSystem& files, const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  if (files.kind(path) != EntryKind::Missing) files.remove(path);
  const auto file = files.open(path, OpenMode::ReadWriteCreate);
  file->write_at(0, bytes);
  file->sync();
}

}  // namespace

void replace_table_files(FileSystem& files, const TableLocation& location, const std::vector<BuiltFile>& built) {
  const fs::path folder = location.db.parent_path();
  std::vector<std::pair<fs::path, fs::path>> moves;  // temporary -> final
  const std::string tag = ".tmp" + std::to_string(::getpid());
  try {
    for (const auto& file : built) {
      fs::path target;
      if (file.extension == "DB") {
        target = location.db;
      } else if (const auto it = location.companions.find(file.extension); it != location.companions.end()) {
        target = it->second;
      } else {
        target = companion_path(location.db, file.extension);
      }
      const fs::path temporary = target.string() + tag;
      moves.emplace_back(temporary, target);
      write_file_synced(files, temporary, file.bytes);
    }
  } catch (...) {
    for (const auto& move : moves) {
      try {
        files.remove(move.first);
      } catch (const DatabaseError&) {
      }
    }
    throw;
  }
  // Companions first, the .DB last: its header is what readers start from.
  std::stable_partition(moves.begin(), moves.end(), [&](const auto& m) { return m.second != location.db; });
  for (const auto& [temporary, target] : moves) files.rename(temporary, target);
  // Index files of indexes the table no longer has.
  const auto built_has = [&](const std::string& ext) {
    return std::any_of(built.begin(), built.end(), [&](const BuiltFile& f) { return f.extension == ext; });
  };
  for (const auto& [ext, path] : location.companions) {
    if (ext == "MB" || built_has(ext)) continue;
    try {
      files.remove(path);
    } catch (const DatabaseError&) {
    }
  }
  files.sync_folder(folder.empty() ? fs::path(".") : folder);
}

}  // namespace tessaro::paradox
