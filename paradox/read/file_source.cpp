/*
 * Serves the bytes of one file through a common reading interface, from an open file or from a
 * vector in memory. The two factory functions choose the kind, and callers then see only a
 * FileSource. Both kinds answer a read at or past their end with 0 bytes and shorten one that
 * crosses it. The whole-file read is built on that same interface, so it works for either kind.
 */
#include "paradox/read/file_source.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "common/errors.h"

namespace tessaro::paradox {
namespace {

// A file of the file system, read within the size it had when it was opened.
class OpenedFile final : public FileSource {
 public:
  explicit OpenedFile(std::unique_ptr<File> file)
      : file_(std::move(file)), name_(file_->path().filename().string()), size_(file_->size()) {}
  const std::string& name() const override { return name_; }
  std::uint64_t size() const override { return size_; }
  std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (offset >= size_) return 0;
    // The test above keeps the subtraction from wrapping. With a size of 10000, a 4096-byte read
    // at 8192 is cut to 1808 bytes.
    return file_->read_at(offset,
                          out.first(static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size_ - offset))));
  }
  std::size_t read_parts_at(std::uint64_t offset, std::span<const std::span<std::uint8_t>> parts) const override {
    return file_->read_parts_at(offset, parts);
  }
  std::unique_ptr<FileMapping> map(std::size_t length) const override { return file_->map(length); }

 private:
  // Must stay the first member: the constructor moves the file in here, then takes name_ and size_
  // from it, and members are initialised in declaration order.
  std::unique_ptr<File> file_;
  std::string name_;
  std::uint64_t size_;
};

class MemoryFile final : public FileSource {
 public:
  MemoryFile(std::string name, std::vector<std::uint8_t> bytes) : name_(std::move(name)), bytes_(std::move(bytes)) {}
  const std::string& name() const override { return name_; }
  std::uint64_t size() const override { return bytes_.size(); }
  std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (offset >= bytes_.size()) return 0;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), bytes_.size() - offset));
    std::memcpy(out.data(), bytes_.data() + offset, n);
    return n;
  }

 private:
  std::string name_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

std::unique_ptr<FileSource> open_file_source(FileSystem& fs, const std::filesystem::path& path) {
  return std::make_unique<OpenedFile>(fs.open(path, OpenMode::Read));
}

std::unique_ptr<FileSource> memory_file_source(std::string name, std::vector<std::uint8_t> bytes) {
  return std::make_unique<MemoryFile>(std::move(name), std::move(bytes));
}

std::vector<std::uint8_t> read_all(const FileSource& file, std::uint64_t limit) {
  if (file.size() > limit) throw DatabaseError(file.name() + " is too large");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.size()));
  // A short read leaves zeros at the tail; cutting to the count returned drops them.
  bytes.resize(file.read_at(0, bytes));
  return bytes;
}

}  // namespace tessaro::paradox
