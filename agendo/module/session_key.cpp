/*
 * Loads the signing key from its file and creates that file on first use. Reading comes first;
 * only a missing file leads to making one, after which the file is read again. Any other failure
 * goes through no_key, which logs the path and reason and throws a message without them.
 */
#include "agendo/module/session_key.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "common/errors.h"

namespace tessaro::agendo {

namespace {

[[noreturn]] void no_key(const std::filesystem::path& file, const std::string& why) {
  std::cerr << "agendo: the key that signs the logins, " << file << ", " << why << '\n';
  throw FileError("The key that signs the logins cannot be read or made (the server's error log says why).");
}

std::string error_text(int error) { return std::strerror(error); }

// The key when the file exists; nullopt when it does not.
std::optional<SessionKey> read_key(const std::filesystem::path& file) {
  // O_NOFOLLOW makes a symbolic link at this name fail to open, and O_NONBLOCK keeps a FIFO from
  // blocking the request.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    no_key(file, "cannot be opened: " + error_text(errno));
  }
  SessionKey key{};
  struct stat facts {};
  std::string problem;
  // The checks use the open descriptor, so they concern the very file that is read. The first
  // problem is only noted, so that the descriptor is closed before no_key throws.
  if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) problem = "is no regular file";
  else if (facts.st_size != static_cast<off_t>(key.size())) problem = "does not hold 32 bytes";
  else if ((facts.st_mode & 077) != 0) problem = "may be used by others than its owner (it must have mode 0600)";
  else if (::pread(fd, key.data(), key.size(), 0) != static_cast<ssize_t>(key.size())) problem = "cannot be read";
  ::close(fd);
  if (!problem.empty()) no_key(file, problem);
  return key;
}

void make_key(const std::filesystem::path& file) {
  SessionKey key{};
  if (::getrandom(key.data(), key.size(), 0) != static_cast<ssize_t>(key.size()))
    no_key(file, "cannot be made: no random bytes (" + error_text(errno) + ")");
  // The draft lies beside the key file because link() cannot cross file systems.
  std::string draft = file.string() + ".XXXXXX";
  const int fd = ::mkostemp(draft.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) no_key(file, "cannot be made: " + error_text(errno));
  // Synced before linking, so the final name never stands for unwritten bytes.
  const bool written = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
  // Saved because the following calls may change errno.
  const int write_error = errno;
  ::close(fd);
  // link() does not replace: a key another process linked first stays, and this one goes.
  const bool linked = written && (::link(draft.c_str(), file.c_str()) == 0 || errno == EEXIST);
  const int link_error = errno;
  ::unlink(draft.c_str());
  // Reported only now, after the draft is removed.
  if (!written) no_key(file, "cannot be written: " + error_text(write_error));
  if (!linked) no_key(file, "cannot be made: " + error_text(link_error));
}

}  // namespace

SessionKey load_session_key(const std::filesystem::path& file) {
  if (auto key = read_key(file)) return *key;
  make_key(file);
  // Reads the file instead of returning the bytes just made: if another process linked first, its
  // key is the valid one.
  if (auto key = read_key(file)) return *key;
  no_key(file, "vanished right after it was made");
}

}  // namespace tessaro::agendo
