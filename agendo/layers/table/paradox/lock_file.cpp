#include "agendo/layers/table/paradox/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "agendo/common/errors.h"

namespace agendo::table::paradox {

LockSet::LockSet(const std::vector<std::filesystem::path>& files, LockMode mode,
                 std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  try {
    for (const auto& file : files) {
      const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      if (fd < 0) {
        if (mode == LockMode::Shared && (errno == EACCES || errno == EROFS || errno == ENOENT)) continue;
        throw DatabaseError("cannot open lock file " + file.string() + ": " + std::strerror(errno));
      }
      fds_.push_back(fd);
      const int operation = (mode == LockMode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
      while (::flock(fd, operation) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
          throw DatabaseError("cannot lock " + file.string() + ": " + std::strerror(errno));
        }
        if (std::chrono::steady_clock::now() >= deadline) throw TableLocked("table is locked");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  } catch (...) {
    for (const int fd : fds_) ::close(fd);
    throw;
  }
}

LockSet::~LockSet() {
  for (const int fd : fds_) ::close(fd);
}

std::vector<std::filesystem::path> lock_files_for(const std::filesystem::path& db_file,
                                                  const std::filesystem::path& control_folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  const auto canonical = std::filesystem::weakly_canonical(db_file, error);
  if (!control_folder.empty()) {
    const std::size_t hash = std::hash<std::string>{}(error ? db_file.string() : canonical.string());
    char name[64];
    std::snprintf(name, sizeof name, "tessaro-%016zx.lck", hash);
    files.push_back(control_folder / name);
  }
  files.push_back(db_file.parent_path() / (db_file.filename().string() + ".lck"));
  return files;
}

}  // namespace agendo::table::paradox
