#include "agendo/web/file_sending.h"

#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace tessaro::agendo::web {

namespace {

// Large enough for the kernel to move big pieces at once, small enough to end soon when the
// reader goes away.
constexpr std::size_t kMostPerCall = 1 << 20;
constexpr std::size_t kBlockBytes = 64 * 1024;

bool write_all(int out, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(out, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Where the kernel cannot send between these two kinds of file.
bool copy_through_memory(int file, int out, std::uint64_t left) {
  std::array<char, kBlockBytes> block;
  while (left > 0) {
    const ssize_t got = ::read(file, block.data(), std::min<std::uint64_t>(block.size(), left));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!write_all(out, block.data(), static_cast<std::size_t>(got))) return false;
    left -= static_cast<std::uint64_t>(got);
  }
  return true;
}

}  // namespace

bool send_file_bytes(int file, int out, std::int64_t size) {
  std::uint64_t left = size > 0 ? static_cast<std::uint64_t>(size) : 0;
  bool sent_any = false;
  while (left > 0) {
    const ssize_t n = ::sendfile(out, file, nullptr, std::min<std::uint64_t>(left, kMostPerCall));
    if (n > 0) {
      sent_any = true;
      left -= static_cast<std::uint64_t>(n);
      continue;
    }
    if (n == 0) return true;  // the file ends here
    if (errno == EINTR) continue;
    if (!sent_any && (errno == EINVAL || errno == ENOSYS)) return copy_through_memory(file, out, left);
    return false;
  }
  return true;
}

}  // namespace tessaro::agendo::web
