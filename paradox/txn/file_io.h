#pragma once
// Writable files for changes in place: positioned reads and writes that finish or throw
// (DatabaseError naming the file), truncation, and syncing several files at once.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace tessaro::paradox {

class WritableFile {
 public:
  WritableFile() = default;
  // Opens for reading and writing; `create`: a missing file is created (created() tells).
  WritableFile(const std::filesystem::path& path, bool create);
  WritableFile(WritableFile&& other) noexcept;
  WritableFile& operator=(WritableFile&& other) noexcept;
  WritableFile(const WritableFile&) = delete;
  WritableFile& operator=(const WritableFile&) = delete;
  ~WritableFile();

  bool is_open() const { return fd_ >= 0; }
  bool created() const { return created_; }
  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_; }
  std::uint64_t size() const;
  // Up to out.size() bytes from `offset`; fewer at the end of the file.
  std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> out) const;
  void write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  void truncate(std::uint64_t size);
  void sync();  // the data and what is needed to read it back (fdatasync)

 private:
  [[noreturn]] void fail(const char* what) const;
  std::filesystem::path path_;
  int fd_ = -1;
  bool created_ = false;
};

// Syncs the files at once (in parallel: the device flushes once for all of them where it can).
// The first failure: DatabaseError.
void sync_all(const std::vector<WritableFile*>& files);
// Makes a created or removed name in the folder durable.
void sync_folder(const std::filesystem::path& folder);

}  // namespace tessaro::paradox
