#include "paradox/facts/tool_view.h"

#include "common/errors.h"
#include "paradox/txn/journal.h"

namespace tessaro::paradox {

std::shared_ptr<TableSnapshot> open_for_tool(const std::filesystem::path& db_file,
                                             const std::vector<std::string>& passwords) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(db_file, error)) {
    throw DatabaseError("table " + db_file.string() + " not found");
  }
  return open_snapshot(locate_beside(db_file), passwords, false);
}

LockRegistry::Hold hold_for_reading(LockRegistry& registry, const std::filesystem::path& db_file) {
  const TableLockFiles locks = lock_files_for(db_file, {});
  const auto journal = journal_path_for(db_file);
  if (journal_is_hot(journal)) {
    LockRegistry::Hold exclusive = registry.acquire(locks, LockMode::Exclusive);
    if (roll_back(journal)) registry.bump_change_counter(locks);
  }
  return registry.acquire(locks, LockMode::Shared);
}

}  // namespace tessaro::paradox
