#include "paradox/read/file_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "common/errors.h"

namespace tessaro::paradox {
namespace {

class PosixFile final : public FileSource {
 public:
  PosixFile(std::string name, int fd, std::uint64_t size) : name_(std::move(name)), fd_(fd), size_(size) {}
  ~PosixFile() override { ::close(fd_); }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;
  const std::string& name() const override { return name_; }
  std::uint64_t size() const override { return size_; }
  std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    std::size_t done = 0;
    while (done < out.size() && offset + done < size_) {
      const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done,
                                static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw DatabaseError("cannot read " + name_ + ": " + std::strerror(errno));
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }
  // One system call for the usual case; a short read inside the file goes on part by part.
  std::size_t read_parts_at(std::uint64_t offset, std::span<const std::span<std::uint8_t>> parts) const override {
    if (parts.size() > kMaxParts) return FileSource::read_parts_at(offset, parts);
    std::array<iovec, kMaxParts> vectors{};
    std::size_t total = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      vectors[i] = iovec{parts[i].data(), parts[i].size()};
      total += parts[i].size();
    }
    ssize_t n = 0;
    do {
      n = ::preadv(fd_, vectors.data(), static_cast<int>(parts.size()), static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    if (n < 0) throw DatabaseError("cannot read " + name_ + ": " + std::strerror(errno));
    std::size_t done = static_cast<std::size_t>(n);
    if (done == total || offset + done >= size_) return done;
    std::size_t start = 0;
    for (const auto part : parts) {
      const std::size_t end = start + part.size();
      if (end > done) {
        const std::size_t skip = done > start ? done - start : 0;
        const std::size_t got = read_at(offset + start + skip, part.subspan(skip));
        done = start + skip + got;
        if (skip + got < part.size()) break;
      }
      start = end;
    }
    return done;
  }

 private:
  static constexpr std::size_t kMaxParts = 256;
  std::string name_;
  int fd_;
  std::uint64_t size_;
};

class MemoryFile final : public FileSource {
 public:
  MemoryFile(std::string name, std::vector<std::uint8_t> bytes)
      : name_(std::move(name)), bytes_(std::move(bytes)) {}
  const std::string& name() const override { return name_; }
  std::uint64_t size() const override { return bytes_.size(); }
  std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (offset >= bytes_.size()) return 0;
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>(out.size(), bytes_.size() - offset));
    std::memcpy(out.data(), bytes_.data() + offset, n);
    return n;
  }

 private:
  std::string name_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

std::unique_ptr<FileSource> open_file_source(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw DatabaseError("cannot open " + path.string() + ": " + std::strerror(errno));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw DatabaseError("cannot open " + path.string() + ": not a regular file");
  }
  return std::make_unique<PosixFile>(path.filename().string(), fd,
                                     static_cast<std::uint64_t>(info.st_size));
}

std::unique_ptr<FileSource> memory_file_source(std::string name, std::vector<std::uint8_t> bytes) {
  return std::make_unique<MemoryFile>(std::move(name), std::move(bytes));
}

std::vector<std::uint8_t> read_all(const FileSource& file, std::uint64_t limit) {
  if (file.size() > limit) throw DatabaseError(file.name() + " is too large");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.size()));
  bytes.resize(file.read_at(0, bytes));
  return bytes;
}

}  // namespace tessaro::paradox
