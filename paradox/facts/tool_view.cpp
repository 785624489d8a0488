/*
 * Opens a table for the command-line tool and takes the reader's lock, settling a leftover journal
 * first. Callers take the hold before they open the snapshot.
 */
#include "paradox/facts/tool_view.h"

#include "common/errors.h"
#include "paradox/txn/commit.h"
#include "paradox/txn/journal.h"

namespace tessaro::paradox {

std::shared_ptr<TableSnapshot> open_for_tool(FileSystem& files, const std::filesystem::path& db_file,
                                             const std::vector<std::string>& passwords) {
  if (files.kind(db_file) != EntryKind::File) throw DatabaseError("table " + db_file.string() + " not found");
  return open_snapshot(files, locate_beside(files, db_file), passwords, false);
}

LockRegistry::Hold hold_for_reading(FileSystem& files, LockRegistry& registry, const std::filesystem::path& db_file) {
  const TableLockFiles locks = lock_files_for(files, db_file, {});
  const auto journal = journal_path_for(db_file);
  if (journal_is_hot(files, journal)) {
    // Recovery writes to the files, so it needs the exclusive lock. This hold ends with the block,
    // before the shared one is requested.
    LockRegistry::Hold exclusive = registry.acquire(locks, LockMode::Exclusive);
    if (recover_journal(files, journal) == Recovery::RolledBack) registry.bump_change_counter(locks);
  }
  return registry.acquire(locks, LockMode::Shared);
}

}  // namespace tessaro::paradox
