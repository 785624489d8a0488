#include "paradox/txn/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <utility>

#include "common/errors.h"

namespace tessaro::paradox {
namespace {

// Takes the lock, polling until `deadline` (flock cannot wait with a time limit). The pauses
// are short and jittered so that waiting writers take turns.
void lock_until(int fd, int operation, std::chrono::steady_clock::time_point deadline,
                const std::filesystem::path& file) {
  if (::flock(fd, operation | LOCK_NB) == 0) return;  // the usual case: no one holds it
  std::minstd_rand jitter(static_cast<unsigned>(::getpid()) ^
                          static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  int pause_us = 200;
  while (::flock(fd, operation | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      throw DatabaseError("cannot lock " + file.string() + ": " + std::strerror(errno));
    }
    if (std::chrono::steady_clock::now() >= deadline) throw TableLocked("table is locked");
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us / 2 + jitter() % pause_us));
    pause_us = std::min(pause_us * 2, 8000);
  }
}

}  // namespace

TableLockFiles lock_files_for(const std::filesystem::path& db_file,
                              const std::filesystem::path& control_folder) {
  TableLockFiles table;
  std::error_code error;
  const auto canonical = std::filesystem::weakly_canonical(db_file, error);
  table.identity = error ? db_file.string() : canonical.string();
  if (!control_folder.empty()) {
    const std::size_t hash = std::hash<std::string>{}(table.identity);
    char name[64];
    std::snprintf(name, sizeof name, "tessaro-%016zx.lck", hash);
    table.files.push_back(control_folder / name);
  }
  table.files.push_back(db_file.parent_path() / (db_file.filename().string() + ".lck"));
  return table;
}

LockRegistry::~LockRegistry() {
  for (auto& [name, entry] : entries_) {
    if (entry.fd >= 0) ::close(entry.fd);
  }
}

LockRegistry::Hold& LockRegistry::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    release();
    registry_ = std::exchange(other.registry_, nullptr);
    files_ = std::move(other.files_);
    mode_ = other.mode_;
  }
  return *this;
}

void LockRegistry::Hold::release() {
  if (registry_ == nullptr) return;
  for (auto it = files_.rbegin(); it != files_.rend(); ++it) registry_->unlock_one(*it, mode_);
  registry_ = nullptr;
  files_.clear();
}

LockRegistry::Entry* LockRegistry::entry_for(const std::filesystem::path& file, LockMode mode) {
  auto it = entries_.find(file.string());
  if (it != entries_.end() && it->second.fd >= 0) return &it->second;
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0 && mode == LockMode::Shared) fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (mode == LockMode::Shared && (errno == EACCES || errno == EROFS || errno == ENOENT)) return nullptr;
    throw DatabaseError("cannot open lock file " + file.string() + ": " + std::strerror(errno));
  }
  Entry& entry = entries_[file.string()];
  entry.fd = fd;
  return &entry;
}

const LockRegistry::Entry* LockRegistry::find(const std::filesystem::path& file) const {
  const auto it = entries_.find(file.string());
  return it == entries_.end() || it->second.fd < 0 ? nullptr : &it->second;
}

LockRegistry::Hold LockRegistry::acquire(const TableLockFiles& table, LockMode mode,
                                         std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  Hold hold;
  hold.registry_ = this;
  hold.mode_ = mode;
  for (const auto& file : table.files) {
    Entry* entry = entry_for(file, mode);
    if (entry == nullptr) continue;
    if (entry->exclusive > 0) {
      // This process has it exclusively already (a write scope): nothing to wait for.
    } else if (mode == LockMode::Shared) {
      if (entry->shared == 0) lock_until(entry->fd, LOCK_SH, deadline, file);
    } else {
      lock_until(entry->fd, LOCK_EX, deadline, file);
    }
    (mode == LockMode::Shared ? entry->shared : entry->exclusive) += 1;
    hold.files_.push_back(file.string());
  }
  return hold;
}

void LockRegistry::unlock_one(const std::string& file, LockMode mode) {
  const auto it = entries_.find(file);
  if (it == entries_.end() || it->second.fd < 0) return;
  Entry& entry = it->second;
  int& count = mode == LockMode::Shared ? entry.shared : entry.exclusive;
  if (count > 0) --count;
  if (entry.exclusive > 0) return;
  if (entry.shared > 0) {
    if (mode == LockMode::Exclusive) {
      // Back to the shared hold this process still has (released from a destructor: a failure
      // here leaves the file unlocked rather than ending the process).
      try {
        lock_until(entry.fd, LOCK_SH, std::chrono::steady_clock::now() + kLockWait, file);
      } catch (const std::exception&) {
      }
    }
    return;
  }
  ::flock(entry.fd, LOCK_UN);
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
  std::uint8_t bytes[8] = {};
  if (::pread(entry->fd, bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return 0;
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

void LockRegistry::bump_change_counter(const TableLockFiles& table) {
  const Entry* entry = table.files.empty() ? nullptr : find(table.files.back());
  if (entry == nullptr || entry->exclusive == 0) throw DatabaseError("the table is not locked for writing");
  std::uint64_t value = change_counter(table) + 1;
  std::uint8_t bytes[8];
  for (auto& byte : bytes) {
    byte = static_cast<std::uint8_t>(value);
    value >>= 8;
  }
  if (::pwrite(entry->fd, bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    throw DatabaseError("cannot write the lock file " + table.files.back().string() + ": " + std::strerror(errno));
  }
}

}  // namespace tessaro::paradox
