#pragma once
// Read access to one file, from disk or from memory (tests, fuzzing). Reads are bounded by the
// file's size; a short read at the end is reported, never an error.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "paradox/io/file_system.h"

namespace tessaro::paradox {

class FileSource {
 public:
  virtual ~FileSource() = default;
  virtual const std::string& name() const = 0;  // shown in error messages
  virtual std::uint64_t size() const = 0;
  // Copies up to out.size() bytes from `offset`; returns how many (fewer at the end of the file).
  virtual std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
  // Reads consecutive bytes from `offset` into the parts one after the other; returns how many
  // bytes in all (fewer at the end of the file).
  virtual std::size_t read_parts_at(std::uint64_t offset, std::span<const std::span<std::uint8_t>> parts) const {
    return read_parts_in_turn(*this, offset, parts);
  }
  // The first `length` bytes mapped (File::map), or nullptr: then read_at serves.
  virtual std::unique_ptr<FileMapping> map(std::size_t /*length*/) const { return nullptr; }
};

// The open file of `fs` (kept open: replacing the file by rename leaves this view unchanged),
// its size as it was when opened. A file that cannot be opened: DatabaseError.
std::unique_ptr<FileSource> open_file_source(FileSystem& fs, const std::filesystem::path& path);
std::unique_ptr<FileSource> memory_file_source(std::string name, std::vector<std::uint8_t> bytes);

// The whole content (bounded by `limit` bytes; more: DatabaseError).
std::vector<std::uint8_t> read_all(const FileSource& file, std::uint64_t limit = 1ull << 31);

}  // namespace tessaro::paradox
