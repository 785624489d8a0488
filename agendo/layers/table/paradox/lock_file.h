#pragma once
// Cross-process locks on lock files of our own: shared while a table's files are opened or
// read, exclusive while they are replaced. The locks are OS file locks (flock), released when
// the object goes (or the process ends).
#include <chrono>
#include <filesystem>
#include <vector>

namespace agendo::table::paradox {

enum class LockMode { Shared, Exclusive };

class LockSet {
 public:
  // Locks every file in order, creating it when missing. A shared lock whose file cannot be
  // created (read-only folder) is skipped; an exclusive one is an error. Gives up after `wait`:
  // TableLocked ("table is locked").
  LockSet(const std::vector<std::filesystem::path>& files, LockMode mode,
          std::chrono::milliseconds wait);
  ~LockSet();
  LockSet(const LockSet&) = delete;
  LockSet& operator=(const LockSet&) = delete;

 private:
  std::vector<int> fds_;
};

// The lock files of a table: one beside it, and one in the control folder (when given).
std::vector<std::filesystem::path> lock_files_for(const std::filesystem::path& db_file,
                                                  const std::filesystem::path& control_folder);

}  // namespace agendo::table::paradox
