#pragma once
// The pending writes of one change to a table's files, committed as one: the original bytes of
// every range about to be overwritten go to the rollback journal (journal.h), which is synced;
// then the ranges are written, the files synced together, and the journal cleared. Reads during
// the change see the pending writes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "paradox/txn/file_io.h"
#include "paradox/read/file_source.h"

namespace tessaro::paradox {

class ChangeSet {
 public:
  // The table's files lie in `folder`.
  explicit ChangeSet(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ChangeSet(const ChangeSet&) = delete;
  ChangeSet& operator=(const ChangeSet&) = delete;

  // The number of a file of the folder taking part in the change. `may_create`: a file that does
  // not exist yet is created by the first write (and removed again if the change rolls back).
  int file(const std::string& name, bool may_create = false);
  const std::string& name(int file) const { return files_[file].name; }
  bool exists(int file) const { return files_[file].exists || !files_[file].writes.empty(); }
  // The size with the pending writes.
  std::uint64_t size(int file) const;
  // Up to out.size() bytes from `offset` (fewer at the end), pending writes included.
  std::size_t read(int file, std::uint64_t offset, std::span<std::uint8_t> out) const;
  void write(int file, std::uint64_t offset, std::vector<std::uint8_t> bytes);
  bool empty() const;
  // A read view of a file with the pending writes, valid while this change set lives.
  std::unique_ptr<FileSource> source(int file) const;

  struct Figures {
    std::uint64_t bytes_written = 0;  // to the table's files
    std::uint64_t journal_bytes = 0;
    int files = 0;
  };
  // Journal, `before_writing` (once the journal is durable), writes, sync, journal cleared.
  // A failure after the journal was written rolls the files back before it is reported (a
  // failed rollback leaves the journal hot for the next opener).
  Figures commit(const std::filesystem::path& journal, const std::function<void()>& before_writing);

 private:
  struct Write {
    std::uint64_t offset;
    std::vector<std::uint8_t> bytes;
  };
  struct File {
    std::string name;
    bool may_create = false;
    bool exists = false;
    std::uint64_t original_size = 0;
    mutable WritableFile handle;  // opened when first needed
    std::vector<Write> writes;    // later ones win where they overlap
  };
  WritableFile& handle(int file) const;
  std::filesystem::path folder_;
  std::vector<File> files_;
};

}  // namespace tessaro::paradox
