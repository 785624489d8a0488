/*
 * Fallbacks that a File or FileSystem inherits unless it overrides them, parts read by separate
 * read_at calls and files synced one by one, plus the building of the error message.
 */
#include "paradox/io/file_system.h"

#include <cstring>
#include <exception>

namespace tessaro::paradox {
namespace fs = std::filesystem;

FileSystemError::FileSystemError(const std::string& what, const fs::path& path, int error_number)
    : DatabaseError("cannot " + what + " " + path.string() + ": " + std::strerror(error_number)),
      error_number_(error_number) {}

std::size_t File::read_parts_at(std::uint64_t offset, std::span<const std::span<std::uint8_t>> parts) const {
  return read_parts_in_turn(*this, offset, parts);
}

void FileSystem::sync_all(std::span<File* const> files) {
  std::exception_ptr first;
  for (File* file : files) {
    try {
      file->sync();
    } catch (...) {
      // Keeps the loop going: when files 2 and 3 of 4 fail, file 4 is still synced and the error
      // of file 3 is dropped.
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

}  // namespace tessaro::paradox
