#pragma once
// The pending writes of one change to a table's files: what the change will write where, held in
// memory until it is committed as one (txn/commit.h); reads during the change see them. Files
// taking part are opened when first named; a file the change creates (a first .MB) is made by
// its first write at commit.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "paradox/io/file_system.h"
#include "paradox/read/file_source.h"

namespace tessaro::paradox {

class ChangeSet {
 public:
  // The table's files lie in `folder` of `fs`.
  ChangeSet(FileSystem& fs, std::filesystem::path folder) : fs_(fs), folder_(std::move(folder)) {}
  ChangeSet(const ChangeSet&) = delete;
  ChangeSet& operator=(const ChangeSet&) = delete;

  FileSystem& file_system() const { return fs_; }
  const std::filesystem::path& folder() const { return folder_; }

  // The number of a file of the folder taking part in the change. `may_create`: a file that does
  // not exist yet is created by the commit (and removed again if the change rolls back).
  int file(const std::string& name, bool may_create = false);
  int file_count() const { return static_cast<int>(files_.size()); }
  const std::string& name(int file) const { return files_[file].name; }
  bool exists(int file) const { return files_[file].exists || !files_[file].writes.empty(); }
  // The file existed before the change, and its size then.
  bool existed(int file) const { return files_[file].exists; }
  std::uint64_t original_size(int file) const { return files_[file].original_size; }
  // The size with the pending writes.
  std::uint64_t size(int file) const;
  // Up to out.size() bytes from `offset` (fewer at the end), pending writes included.
  std::size_t read(int file, std::uint64_t offset, std::span<std::uint8_t> out) const;
  void write(int file, std::uint64_t offset, std::vector<std::uint8_t> bytes);
  bool empty() const;
  // A read view of a file with the pending writes, valid while this change set lives.
  std::unique_ptr<FileSource> source(int file) const;

  struct Write {
    std::uint64_t offset;
    std::vector<std::uint8_t> bytes;
  };
  // The pending writes of a file, in order (later ones win where they overlap).
  const std::vector<Write>& writes(int file) const { return files_[file].writes; }
  // The file opened for writing (created when it may be and does not exist).
  File& handle(int file) const;
  // The writes reached the files: they are the files' content from now on.
  void settle();

 private:
  struct Entry {
    std::string name;
    bool may_create = false;
    bool exists = false;
    std::uint64_t original_size = 0;
    mutable std::unique_ptr<File> handle;  // opened when first needed
    std::vector<Write> writes;
  };
  FileSystem& fs_;
  std::filesystem::path folder_;
  std::vector<Entry> files_;
};

}  // namespace tessaro::paradox
