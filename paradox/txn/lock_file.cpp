#include "paradox/txn/lock_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <random>
#include <thread>

#include "common/errors.h"
#include "paradox/io/mapping_guard.h"
#include "common/byte_order.h"
#include "paradox/format/file_names.h"

namespace tessaro::paradox {
namespace fs = std::filesystem;
namespace {

// Takes the lock, polling until `deadline` (flock cannot wait with a time limit). The pauses
// are short and jittered so that waiting writers take turns.
void lock_until(File& file, LockMode mode, std::chrono::steady_clock::time_point deadline) {
  if (file.try_lock(mode)) return;  // the usual case: no one holds it
  std::minstd_rand jitter(static_cast<unsigned>(::getpid()) ^
                          static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  int pause_us = 200;
  while (!file.try_lock(mode)) {
    if (std::chrono::steady_clock::now() >= deadline) throw TableLocked("table is locked");
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us / 2 + jitter() % pause_us));
    pause_us = std::min(pause_us * 2, 8000);
  }
}

fs::path folder_of(const fs::path& file) {
  const fs::path folder = file.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

std::string folder_key(const fs::path& folder) { return folder.string() + "/"; }

bool refused(int error) { return error == EACCES || error == EROFS || error == EPERM; }

}  // namespace

TableLockFiles lock_files_for(FileSystem& fs, const fs::path& db_file, const fs::path& control_folder) {
  TableLockFiles table;
  table.identity = fs.canonical(db_file).string();
  if (!control_folder.empty()) {
    const std::size_t hash = std::hash<std::string>{}(table.identity);
    char name[64];
    std::snprintf(name, sizeof name, "tessaro-%016zx.lck", hash);
    table.files.push_back(control_folder / name);
  }
  table.files.push_back(lock_path_for(db_file));
  return table;
}

LockRegistry::Hold& LockRegistry::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    release();
    registry_ = std::exchange(other.registry_, nullptr);
    locks_ = std::move(other.locks_);
  }
  return *this;
}

void LockRegistry::Hold::release() {
  if (registry_ == nullptr) return;
  for (auto it = locks_.rbegin(); it != locks_.rend(); ++it) registry_->unlock_one(it->first, it->second);
  registry_ = nullptr;
  locks_.clear();
}

LockRegistry::Entry* LockRegistry::open_entry(const fs::path& file, LockMode mode) {
  const auto it = entries_.find(file.string());
  if (it != entries_.end()) {
    if (it->second.file) return &it->second;
    if (mode == LockMode::Shared && it->second.missing) return nullptr;
  }
  std::unique_ptr<File> opened;
  if (mode == LockMode::Exclusive) {
    try {
      opened = fs_.open(file, OpenMode::ReadWriteCreate);
    } catch (const FileSystemError& error) {
      throw DatabaseError("cannot open lock file " + file.string() + ": " + std::strerror(error.error_number()));
    }
  } else {
    // A reader makes no lock file: it locks one that exists, read-only where it may not write.
    if (fs_.kind(file) != EntryKind::File) return nullptr;
    try {
      opened = fs_.open(file, OpenMode::ReadWrite);
    } catch (const FileSystemError& error) {
      if (error.error_number() == ENOENT) return nullptr;
      if (!refused(error.error_number())) throw;
      try {
        opened = fs_.open(file, OpenMode::Read);
      } catch (const FileSystemError& again) {
        if (again.error_number() == ENOENT || refused(again.error_number())) return nullptr;
        throw;
      }
    }
  }
  Entry& entry = entries_[file.string()];
  entry.file = std::move(opened);
  entry.missing = false;
  return &entry;
}

void LockRegistry::remember_missing(const TableLockFiles& table, const Hold& hold) {
  // Only while a lock of the table stays taken: a folder that cannot be locked is read unlocked,
  // and then every read looks again.
  if (!keep_read_locks_ || hold.locks_.empty()) return;
  for (const fs::path& file : table.files) {
    Entry& entry = entries_[file.native()];
    if (!entry.file) entry.missing = true;
  }
}

bool LockRegistry::known_missing(const fs::path& file) const {
  const auto it = entries_.find(file.native());
  return it != entries_.end() && it->second.missing;
}

LockRegistry::Entry* LockRegistry::folder_entry(const fs::path& folder) {
  const std::string key = folder_key(folder);
  const auto it = entries_.find(key);
  if (it != entries_.end() && it->second.file) return &it->second;
  std::unique_ptr<File> opened;
  try {
    opened = fs_.open(folder, OpenMode::Folder);
  } catch (const FileSystemError&) {
    return nullptr;
  }
  Entry& entry = entries_[key];
  entry.file = std::move(opened);
  return &entry;
}

const LockRegistry::Entry* LockRegistry::find(const fs::path& file) const {
  const auto it = entries_.find(file.string());
  return it == entries_.end() || !it->second.file ? nullptr : &it->second;
}

void LockRegistry::take(Entry& entry, LockMode mode, Deadline deadline) {
  // Taking or converting a lock may let another process in between: the counter is read again.
  entry.counter_known = false;
  // This process is about to change a file that it may have mapped.
  if (mode == LockMode::Exclusive) detach_mappings();
  if (entry.file->try_lock(mode)) return;
  drop_kept_locks();  // never wait while holding locks that no read needs
  lock_until(*entry.file, mode, deadline);
}

void LockRegistry::unlock_entry(Entry& entry) {
  // Once the lock is let go other programs may change the files: what is mapped of them becomes
  // a copy of its own first, as it is now.
  detach_mappings();
  entry.counter_known = false;
  entry.kept = false;
  entry.file->unlock();
  // A writer may make a lock file from now on: readers look for it again.
  for (auto& [key, other] : entries_) other.missing = false;
}

void LockRegistry::drop_kept_locks() {
  for (auto& [key, entry] : entries_) {
    if (entry.kept && entry.file) unlock_entry(entry);
  }
}

bool LockRegistry::lock_entry(Entry& entry, LockMode mode, Deadline deadline, const fs::path& file, Hold& hold,
                              const std::string& key) {
  (void)file;
  const bool first_exclusive = mode == LockMode::Exclusive && entry.exclusive == 0;
  if (entry.exclusive > 0) {
    // This process has it exclusively already (a write scope): nothing to wait for.
  } else if (mode == LockMode::Shared) {
    if (entry.shared == 0 && !entry.kept) take(entry, LockMode::Shared, deadline);
  } else {
    take(entry, LockMode::Exclusive, deadline);
  }
  entry.kept = false;
  (mode == LockMode::Shared ? entry.shared : entry.exclusive) += 1;
  hold.locks_.emplace_back(key, mode);
  return first_exclusive;
}

bool LockRegistry::hold_folder_for_reading(const fs::path& lock_file, Deadline deadline, Hold& hold) {
  const fs::path folder = folder_of(lock_file);
  Entry* entry = folder_entry(folder);
  if (entry == nullptr) return true;  // the folder cannot be locked: read unlocked
  const std::string key = folder_key(folder);
  try {
    lock_entry(*entry, LockMode::Shared, deadline, folder, hold, key);
  } catch (const FileSystemError&) {
    return true;  // a file system without locks
  }
  // A file remembered as missing was looked for while the folder's lock has been held since.
  if (known_missing(lock_file) || fs_.kind(lock_file) == EntryKind::Missing) return true;
  // A writer made the lock file meanwhile: that one is locked instead.
  hold.locks_.pop_back();
  unlock_one(key, LockMode::Shared);
  return false;
}

void LockRegistry::wait_for_unlocked_readers(const fs::path& folder, Deadline deadline) {
  Entry* entry = folder_entry(folder);
  if (entry == nullptr || entry->shared > 0 || entry->exclusive > 0) return;
  try {
    take(*entry, LockMode::Exclusive, deadline);
  } catch (const FileSystemError&) {
    return;  // a file system without locks
  }
  unlock_entry(*entry);
}

LockRegistry::Hold LockRegistry::acquire(const TableLockFiles& table, LockMode mode, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  if (mode == LockMode::Exclusive) drop_kept_locks();
  Hold hold;
  hold.registry_ = this;
  for (std::size_t i = 0; i < table.files.size(); ++i) {
    const fs::path& file = table.files[i];
    const bool beside_table = i + 1 == table.files.size();
    Entry* entry = open_entry(file, mode);
    if (entry == nullptr) {
      // A reader without a lock file (only readers get here).
      if (!beside_table || hold_folder_for_reading(file, deadline, hold)) continue;
      entry = open_entry(file, mode);
      if (entry == nullptr) continue;
    }
    const bool first_exclusive = lock_entry(*entry, mode, deadline, file, hold, file.string());
    if (first_exclusive && beside_table) wait_for_unlocked_readers(folder_of(file), deadline);
  }
  if (mode == LockMode::Shared) remember_missing(table, hold);
  return hold;
}

void LockRegistry::unlock_one(const std::string& key, LockMode mode) {
  const auto it = entries_.find(key);
  if (it == entries_.end() || !it->second.file) return;
  Entry& entry = it->second;
  int& count = mode == LockMode::Shared ? entry.shared : entry.exclusive;
  if (count > 0) --count;
  if (entry.exclusive > 0) return;
  if (entry.shared > 0) {
    if (mode == LockMode::Exclusive) {
      // Back to the shared hold this process still has (released from a destructor: a failure
      // here leaves the file unlocked rather than ending the process).
      try {
        take(entry, LockMode::Shared, std::chrono::steady_clock::now() + kLockWait);
      } catch (const std::exception&) {
      }
    }
    return;
  }
  if (keep_read_locks_ && mode == LockMode::Shared) {
    entry.kept = true;
    return;
  }
  unlock_entry(entry);
}

bool LockRegistry::holds_exclusively(const TableLockFiles& table) const {
  if (table.files.empty()) return false;
  const Entry* entry = find(table.files.back());
  return entry != nullptr && entry->exclusive > 0;
}

std::uint64_t LockRegistry::change_counter(const TableLockFiles& table) const {
  if (table.files.empty()) return 0;
  const Entry* entry = find(table.files.back());
  if (entry == nullptr) return 0;
  if (entry->counter_known) return entry->counter;
  std::uint8_t bytes[8] = {};
  if (entry->file->read_at(0, bytes) != sizeof bytes) return 0;
  // No other process can change it while this one holds the lock without a break.
  entry->counter = get_u64(bytes, 0);
  entry->counter_known = entry->shared > 0 || entry->exclusive > 0 || entry->kept;
  return entry->counter;
}

void LockRegistry::bump_change_counter(const TableLockFiles& table) {
  const Entry* entry = table.files.empty() ? nullptr : find(table.files.back());
  if (entry == nullptr || entry->exclusive == 0) throw DatabaseError("the table is not locked for writing");
  std::uint8_t bytes[8];
  const std::uint64_t next = change_counter(table) + 1;
  put_u64(bytes, 0, next);
  try {
    entry->counter_known = false;
    entry->file->write_at(0, bytes);
    entry->counter = next;
    entry->counter_known = true;
  } catch (const FileSystemError& error) {
    throw DatabaseError("cannot write the lock file " + table.files.back().string() + ": " +
                        std::strerror(error.error_number()));
  }
}

}  // namespace tessaro::paradox
