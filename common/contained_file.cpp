#include "common/contained_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <system_error>
#include <utility>

namespace tessaro {

namespace fs = std::filesystem;

namespace {

// True when `inner` names an entry below `outer` (both real paths, no "." or ".." left).
bool lies_inside(const fs::path& outer, const fs::path& inner) {
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator of the folder
    if (i == inner.end() || *o != *i) return false;
  }
  return i != inner.end();
}

// Where the open file really is, as the kernel sees it now.
std::optional<fs::path> real_path_of(int fd) {
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
  if (error) return std::nullopt;
  return path;
}

}  // namespace

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<ReadOnlyFile> open_contained_file(const fs::path& folder, const fs::path& file) {
  std::error_code error;
  const fs::path real_folder = fs::canonical(folder, error);
  if (error) return std::nullopt;
  const fs::path real_file = fs::canonical(file, error);
  if (error || !lies_inside(real_folder, real_file)) return std::nullopt;

  // The real path has no links left; O_NOFOLLOW refuses one that appeared since, O_NONBLOCK
  // keeps a named pipe from holding the open.
  const int fd = ::open(real_file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  ReadOnlyFile opened(fd, 0);  // closes it on every refusal below
  struct stat facts {};
  if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) return std::nullopt;
  // A folder on the way may have been swapped for a link after canonical() looked.
  const auto now_at = real_path_of(fd);
  if (!now_at || !lies_inside(real_folder, *now_at)) return std::nullopt;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  opened.size_ = static_cast<std::int64_t>(facts.st_size);
  return opened;
}

}  // namespace tessaro
