#pragma once
// Cross-process locks of a table on lock files of our own, with whole-file locks (flock, through
// the file system seam):
//   <control folder>/tessaro-<hash of the table's path>.lck   (when a control folder is set)
//   <table folder>/<TABLE.DB>.lck
// Both are taken, in that order, in the same mode. Readers hold the shared lock while they read
// a table's files; a change holds the exclusive lock from reading the table until its files are
// synced and its journal is cleared. Waiting is bounded: TableLocked ("table is locked").
//
// Lock files are made by writers only. A reader locks a lock file that exists (opened read-only
// where the folder cannot be written) and creates none. Where the lock file beside the table does
// not exist yet, no writer of ours has written the table since it was made; the reader then holds
// a shared lock on the table's folder instead, and looks again once it holds it (a lock file that
// appeared meanwhile is locked as usual). A writer, once it holds the exclusive lock of its lock
// file, takes the folder's lock exclusively for a moment: so it waits for readers that found no
// lock file and may still be reading, and no reader starts without the lock file from then on.
// A folder whose lock cannot be taken at all (a file system without locks) is read unlocked.
//
// The lock file beside the table also holds the table's change counter (8 bytes, little-endian,
// at offset 0): every change increments it while it holds the exclusive lock, so that a reader
// can tell whether the blocks it read earlier are still current (no lock file: 0).
//
// One LockRegistry belongs to one storage: it keeps the lock files open and counts this
// process's holds, so that a table locked exclusively (a write scope) is also held for every read
// and change this storage makes meanwhile, without locking again.
//
// A registry that keeps its read locks (a storage that lives for one short request) leaves a
// shared lock taken when its last hold goes, so that the next read neither locks again nor reads
// the change counter again: while the lock stays taken no other process can change the table.
// Two rules keep that from blocking others for long or deadlocking: an exclusive acquire first
// drops every kept lock of this registry, and an acquire that would have to wait drops them before
// it waits, so this process never waits while it holds locks no read needs. The kept locks go with
// the registry.
//
// Such a registry also remembers which of a table's lock files it found missing when a read left
// it holding a lock of that table, and does not look for them again until it lets a lock go: a
// writer that makes one meanwhile waits for the lock this process holds before it changes
// anything, so reading on without it is what reading before it came was.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "paradox/io/file_system.h"

namespace tessaro::paradox {

constexpr std::chrono::milliseconds kLockWait{5000};

// The lock files of one table, in locking order; the last is the one beside the table.
struct TableLockFiles {
  std::vector<std::filesystem::path> files;
  std::string identity;  // orders tables for locking several at once
};
TableLockFiles lock_files_for(FileSystem& fs, const std::filesystem::path& db_file,
                              const std::filesystem::path& control_folder);

class LockRegistry {
 public:
  explicit LockRegistry(FileSystem& fs, bool keep_read_locks = false) : fs_(fs), keep_read_locks_(keep_read_locks) {}
  // Read locks stay taken between reads (a storage of one request): a table's file cannot change
  // under this process until it lets a lock go or writes, so its files may be read mapped.
  bool keeps_read_locks() const { return keep_read_locks_; }
  ~LockRegistry() = default;
  LockRegistry(const LockRegistry&) = delete;
  LockRegistry& operator=(const LockRegistry&) = delete;

  // A hold on one table's lock files, released when it goes.
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept { *this = std::move(other); }
    Hold& operator=(Hold&& other) noexcept;
    ~Hold() { release(); }
    void release();
    bool held() const { return registry_ != nullptr; }

   private:
    friend class LockRegistry;
    LockRegistry* registry_ = nullptr;
    std::vector<std::pair<std::string, LockMode>> locks_;  // registry keys, in locking order
  };

  // Locks the table's files in order. A shared lock whose file does not exist, or whose folder
  // cannot be locked, is skipped as above; an exclusive one whose file cannot be made or opened
  // is an error (DatabaseError).
  Hold acquire(const TableLockFiles& table, LockMode mode, std::chrono::milliseconds wait = kLockWait);
  // True when this process holds the table exclusively (a change may proceed without waiting).
  bool holds_exclusively(const TableLockFiles& table) const;
  // The change counter; 0 when the lock file beside the table is not held. Only while held.
  std::uint64_t change_counter(const TableLockFiles& table) const;
  // Increments the counter. Only while held exclusively.
  void bump_change_counter(const TableLockFiles& table);

 private:
  struct Entry {
    std::unique_ptr<File> file;
    int shared = 0;
    int exclusive = 0;
    bool kept = false;  // locked shared with no hold left (keep_read_locks)
    // No file there when a read last looked, while this registry kept its locks since (no file).
    bool missing = false;
    // The change counter as read while the lock was held without a break (only beside a table).
    mutable bool counter_known = false;
    mutable std::uint64_t counter = 0;
  };
  using Deadline = std::chrono::steady_clock::time_point;
  Entry* open_entry(const std::filesystem::path& file, LockMode mode);
  Entry* folder_entry(const std::filesystem::path& folder);
  bool lock_entry(Entry& entry, LockMode mode, Deadline deadline, const std::filesystem::path& file, Hold& hold,
                  const std::string& key);
  bool hold_folder_for_reading(const std::filesystem::path& lock_file, Deadline deadline, Hold& hold);
  void wait_for_unlocked_readers(const std::filesystem::path& folder, Deadline deadline);
  void unlock_one(const std::string& key, LockMode mode);
  void take(Entry& entry, LockMode mode, Deadline deadline);
  void unlock_entry(Entry& entry);
  void drop_kept_locks();
  void remember_missing(const TableLockFiles& table, const Hold& hold);
  bool known_missing(const std::filesystem::path& file) const;
  const Entry* find(const std::filesystem::path& file) const;

  FileSystem& fs_;
  bool keep_read_locks_;
  std::map<std::string, Entry> entries_;  // lock files by path; folders by path + "/"
};

}  // namespace tessaro::paradox
