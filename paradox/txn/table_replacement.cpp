#include "paradox/txn/table_replacement.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/errors.h"

namespace tessaro::paradox {
namespace fs = std::filesystem;
namespace {

void write_file_synced(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw DatabaseError("cannot write " + path.string() + ": " + std::strerror(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string why = std::strerror(errno);
      ::close(fd);
      throw DatabaseError("cannot write " + path.string() + ": " + why);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    throw DatabaseError("cannot write " + path.string() + ": " + std::strerror(errno));
  }
}

void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

void replace_table_files(const TableLocation& location, const std::vector<BuiltFile>& files) {
  const fs::path folder = location.db.parent_path();
  const std::string db_ext = location.db.extension().string();
  const bool lower_case = !db_ext.empty() && std::islower(static_cast<unsigned char>(db_ext.back()));
  std::vector<std::pair<fs::path, fs::path>> moves;  // temporary -> final
  const std::string tag = ".tmp" + std::to_string(::getpid());
  try {
    for (const auto& file : files) {
      fs::path target;
      if (file.extension == "DB") {
        target = location.db;
      } else if (const auto it = location.companions.find(file.extension); it != location.companions.end()) {
        target = it->second;
      } else {
        std::string ext = file.extension;
        if (lower_case) for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        target = folder / (location.stem + "." + ext);
      }
      const fs::path temporary = target.string() + tag;
      write_file_synced(temporary, file.bytes);
      moves.emplace_back(temporary, target);
    }
  } catch (...) {
    std::error_code ignored;
    for (const auto& move : moves) fs::remove(move.first, ignored);
    throw;
  }
  // Companions first, the .DB last: its header is what readers start from.
  std::stable_partition(moves.begin(), moves.end(), [&](const auto& m) { return m.second != location.db; });
  for (const auto& [temporary, target] : moves) {
    std::error_code error;
    fs::rename(temporary, target, error);
    if (error) throw DatabaseError("cannot replace " + target.string() + ": " + error.message());
  }
  // Index files of indexes the table no longer has.
  for (const auto& companion : location.companions) {
    const std::string& ext = companion.first;
    const fs::path& path = companion.second;
    if (ext == "MB" || ext == "PX") {
      if (ext == "PX" && std::none_of(files.begin(), files.end(), [](const BuiltFile& f) { return f.extension == "PX"; })) {
        std::error_code ignored;
        fs::remove(path, ignored);
      }
      continue;
    }
    if (std::none_of(files.begin(), files.end(), [&](const BuiltFile& f) { return f.extension == ext; })) {
      std::error_code ignored;
      fs::remove(path, ignored);
    }
  }
  sync_folder(folder);
}

}  // namespace tessaro::paradox
