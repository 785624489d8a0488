#pragma once
// Opening a file that must lie inside a given folder: the office's share may hold symbolic links,
// named pipes or devices put there by anyone who can write to it, and none of them may be read
// as if it were the office's own file.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace tessaro {

// A file open for reading; closed when the object goes.
class ReadOnlyFile {
 public:
  ReadOnlyFile(int fd, std::int64_t size) : fd_(fd), size_(size) {}
  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile();

  int fd() const { return fd_; }
  // The size when it was opened.
  std::int64_t size() const { return size_; }

 private:
  friend std::optional<ReadOnlyFile> open_contained_file(const std::filesystem::path&, const std::filesystem::path&);
  int fd_ = -1;
  std::int64_t size_ = 0;
};

// Opens `file` when it is a regular file whose real path (every link followed) lies inside the
// real path of `folder`. nullopt for a missing or unreadable file, a folder, a named pipe, a
// device, a socket, or a link that leads out of the folder. The check is made on the opened
// file itself, so a link swapped in between looking and opening is caught too; opening never
// waits (a pipe without writer is refused at once).
std::optional<ReadOnlyFile> open_contained_file(const std::filesystem::path& folder, const std::filesystem::path& file);

}  // namespace tessaro
