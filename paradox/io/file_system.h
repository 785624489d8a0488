#pragma once
// The engine's one way to the operating system's files, as LevelDB's Env or SQLite's VFS: open,
// read, write, truncate, sync, lock, list, rename, delete and folder sync all go through a
// FileSystem. posix_file_system() is the real one; tests run the engine on a simulated disk
// (simulated_disk.h) that loses what was not synced at a power cut and fails any chosen
// operation. No other file of the engine calls the operating system for files
// (tests/engine/seam_check.sh checks that).
//
// Failures throw FileSystemError (a DatabaseError naming the file and the system's reason, with
// the error number kept). Paths are used as given; relative ones are relative to the current
// folder.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/errors.h"

namespace tessaro::paradox {

enum class LockMode { Shared, Exclusive };

class FileSystemError : public DatabaseError {
 public:
  // "cannot <what> <path>: <reason>"
  FileSystemError(const std::string& what, const std::filesystem::path& path, int error_number);
  int error_number() const noexcept { return error_number_; }

 private:
  int error_number_;
};

// Reads consecutive bytes from `offset` into the parts one after the other, by one read_at per
// part; how many bytes in all (fewer at the end of the file). The default of reading into parts.
template <typename Reader>
std::size_t read_parts_in_turn(const Reader& reader, std::uint64_t offset,
                               std::span<const std::span<std::uint8_t>> parts) {
  std::size_t done = 0;
  for (const auto part : parts) {
    const std::size_t got = reader.read_at(offset + done, part);
    done += got;
    if (got < part.size()) break;
  }
  return done;
}

// The first bytes of a file in memory without a copy (the system's pages of the file, read
// only), and zeros where the file ends before them.
// Should another program shorten the file while it is mapped, what it lost reads as zeros
// instead of ending the process (paradox/io/mapping_guard.h), and lost() tells: a reader must
// not trust what it read from a mapping that lost bytes.
class FileMapping {
 public:
  virtual ~FileMapping() = default;
  virtual std::span<const std::uint8_t> bytes() const = 0;
  // How many bytes at the start came from the file (the rest are zeros).
  virtual std::size_t file_bytes() const = 0;
  virtual bool lost() const = 0;
  // A part of a mapping that a reader holds: it keeps the mapping in place, and the part as it is
  // now (when the process lets go of the lock that keeps the file from changing, held parts
  // become copies of their own, detach_mappings; the rest stays the file's).
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept = default;
    Hold& operator=(Hold&& other) noexcept {
      if (this != &other) {
        release();
        mapping_ = std::move(other.mapping_);
        offset_ = other.offset_;
        length_ = other.length_;
      }
      return *this;
    }
    ~Hold() { release(); }
    // The mapping lost bytes (see FileMapping::lost); false without a mapping.
    bool lost() const { return mapping_ && mapping_->lost(); }

   private:
    friend class FileMapping;
    Hold(std::shared_ptr<const FileMapping> mapping, std::size_t offset, std::size_t length)
        : mapping_(std::move(mapping)), offset_(offset), length_(length) {}
    void release() noexcept {
      if (mapping_ && length_ > 0) mapping_->release(offset_, length_);
      mapping_.reset();
    }
    std::shared_ptr<const FileMapping> mapping_;
    std::size_t offset_ = 0;
    std::size_t length_ = 0;
  };
  // Holds bytes()[offset, offset + length) of `mapping` for as long as the result lives.
  static Hold hold(std::shared_ptr<const FileMapping> mapping, std::size_t offset, std::size_t length) {
    length = mapping->take(offset, length);
    return Hold(std::move(mapping), offset, length);
  }

 private:
  // Counts the part as held; returns the length held (what of it lies in the mapping).
  virtual std::size_t take(std::size_t offset, std::size_t length) const noexcept = 0;
  virtual void release(std::size_t offset, std::size_t length) const noexcept = 0;
};

// An open file (or folder, for locks only). Closed when it goes.
class File {
 public:
  virtual ~File() = default;
  virtual const std::filesystem::path& path() const = 0;
  // The file was made by the open that returned it (OpenMode::ReadWriteCreate).
  virtual bool created() const = 0;
  virtual std::uint64_t size() const = 0;
  // Up to out.size() bytes from `offset`; fewer at the end of the file.
  virtual std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
  // Consecutive bytes from `offset` into the parts one after the other (one system call where it
  // can); how many in all, fewer at the end of the file.
  virtual std::size_t read_parts_at(std::uint64_t offset, std::span<const std::span<std::uint8_t>> parts) const;
  // All of `bytes`, or FileSystemError.
  // The first `length` bytes mapped, or nullptr where the file system maps no files (or the
  // system refuses): then read_at serves.
  virtual std::unique_ptr<FileMapping> map(std::size_t /*length*/) const { return nullptr; }
  virtual void write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
  virtual void truncate(std::uint64_t size) = 0;
  // The file's data and what is needed to read it back (its size) made durable; not its name in
  // the folder (FileSystem::sync_folder).
  virtual void sync() = 0;
  // A whole-file lock between open files (flock): false when another open file holds a lock
  // that conflicts. Taking the other mode converts the lock held.
  virtual bool try_lock(LockMode mode) = 0;
  virtual void unlock() = 0;
};

enum class OpenMode {
  Read,             // an existing regular file, read only
  ReadWrite,        // an existing regular file
  ReadWriteCreate,  // created (empty) when missing; File::created() tells
  Folder,           // an existing folder, for locks
};

enum class EntryKind { Missing, File, Folder, Other };

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual std::unique_ptr<File> open(const std::filesystem::path& path, OpenMode mode) = 0;
  // What the path names (symbolic links followed; a dangling one counts as Other).
  virtual EntryKind kind(const std::filesystem::path& path) = 0;
  // The names in a folder ("." and ".." left out); empty when it cannot be listed.
  virtual std::vector<std::string> list(const std::filesystem::path& folder) = 0;
  // Atomically replaces `to`.
  virtual void rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // False when there was nothing to remove.
  virtual bool remove(const std::filesystem::path& path) = 0;
  // A new empty folder (its name durable once the parent folder is synced); false when the name
  // is taken already.
  virtual bool make_folder(const std::filesystem::path& folder) = 0;
  // The names created, renamed or removed in the folder made durable.
  virtual void sync_folder(const std::filesystem::path& folder) = 0;
  // File::sync of each, all at once where the device can flush once for all of them. The first
  // failure is thrown once every sync has ended.
  virtual void sync_all(std::span<File* const> files);
  // The path with symbolic links and "." / ".." resolved as far as it exists (the identity of a
  // table for locking).
  virtual std::filesystem::path canonical(const std::filesystem::path& path) = 0;
};

// The operating system's files.
std::shared_ptr<FileSystem> posix_file_system();

// Shorthand for the checks the engine makes.
inline bool exists(FileSystem& fs, const std::filesystem::path& path) { return fs.kind(path) != EntryKind::Missing; }

}  // namespace tessaro::paradox
