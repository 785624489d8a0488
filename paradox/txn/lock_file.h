#pragma once
// Cross-process locks of a table on lock files of our own, with OS file locks (flock):
//   <control folder>/tessaro-<hash of the table's path>.lck   (when a control folder is set)
//   <table folder>/<TABLE.DB>.lck
// Both are taken, in that order, in the same mode. Readers hold the shared lock while they read
// a table's files; a change holds the exclusive lock from reading the table until its files are
// synced and its journal is cleared. Waiting is bounded: TableLocked ("table is locked").
//
// The lock file beside the table also holds the table's change counter (8 bytes, little-endian,
// at offset 0): every change increments it while it holds the exclusive lock, so that a reader
// can tell whether the blocks it read earlier are still current.
//
// One LockRegistry belongs to one storage: it keeps the lock files open and counts this
// process's holds, so that a table locked exclusively (a write scope) is also held for every read
// and change this storage makes meanwhile, without locking again.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tessaro::paradox {

enum class LockMode { Shared, Exclusive };

constexpr std::chrono::milliseconds kLockWait{5000};

// The lock files of one table, in locking order; the last is the one beside the table.
struct TableLockFiles {
  std::vector<std::filesystem::path> files;
  std::string identity;  // orders tables for locking several at once
};
TableLockFiles lock_files_for(const std::filesystem::path& db_file,
                              const std::filesystem::path& control_folder);

class LockRegistry {
 public:
  LockRegistry() = default;
  ~LockRegistry();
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
    std::vector<std::string> files_;
    LockMode mode_ = LockMode::Shared;
  };

  // Locks the table's files in order. A shared lock whose file can neither be opened nor created
  // (read-only folder) is skipped; an exclusive one is an error (DatabaseError).
  Hold acquire(const TableLockFiles& table, LockMode mode, std::chrono::milliseconds wait = kLockWait);
  // True when this process holds the table exclusively (a change may proceed without waiting).
  bool holds_exclusively(const TableLockFiles& table) const;
  // The change counter; 0 when the lock file beside the table is not available. Only while held.
  std::uint64_t change_counter(const TableLockFiles& table) const;
  // Increments the counter. Only while held exclusively.
  void bump_change_counter(const TableLockFiles& table);

 private:
  struct Entry {
    int fd = -1;
    int shared = 0;
    int exclusive = 0;
  };
  Entry* entry_for(const std::filesystem::path& file, LockMode mode);
  void unlock_one(const std::string& file, LockMode mode);
  const Entry* find(const std::filesystem::path& file) const;
  std::map<std::string, Entry> entries_;
};

}  // namespace tessaro::paradox
