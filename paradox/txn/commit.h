#pragma once
// How a change set reaches the disk all or nothing, and how a change cut short is undone. This
// file and table_replacement.h (whole tables written at once) are the only places where the
// engine syncs.
//
// A change (commit_change):
//  1. The journal (journal.h): the original bytes of every range about to be overwritten, every
//     file's original size, and what every file holds once the change is complete. It is
//     written at the start of STEM.tjr and synced (header and content at once: a torn journal
//     fails its checksum); the folder is synced when the journal file is new.
//  2. `before_writing` runs (the table's change counter is incremented).
//  3. The ranges are written into the table's files, which are synced together; the folder is
//     synced when the change created a file (a first .MB). Once this step is done, the change is
//     committed: every later failure leaves it in place.
//  4. The journal's header is cleared and synced before the change returns. Among our own
//     processes a lost clearing would do no harm (the next opener finds the files holding the
//     whole change and keeps it), but the desktop application does not know the journal: should it
//     write the table before one of our processes opens it, a journal left hot would be rolled
//     back over its change.
// A failure before step 3 is done rolls the files back before it is reported (a failed rollback
// leaves the journal hot for the next opener).
//
// Recovery (recover_journal, under the table's exclusive lock, by every opener that finds a hot
// journal): when the files hold the whole change, the journal is cleared; otherwise the original
// bytes and sizes are put back, files the change created are removed, the files and the folder
// are synced, and the journal's header is cleared and synced (for the same reason as in step 4).
#include <cstdint>
#include <filesystem>
#include <functional>

#include "paradox/io/file_system.h"
#include "paradox/write/change_set.h"

namespace tessaro::paradox {

struct CommitFigures {
  std::uint64_t bytes_written = 0;  // to the table's files
  std::uint64_t journal_bytes = 0;
  int files = 0;
};

CommitFigures commit_change(ChangeSet& change, const std::filesystem::path& journal,
                            const std::function<void()>& before_writing);

enum class Recovery {
  None,        // no hot journal
  Completed,   // the change was wholly in the files: kept
  RolledBack,  // the files are as before the change
};

// A file that cannot be restored: DatabaseError (the journal stays hot).
Recovery recover_journal(FileSystem& fs, const std::filesystem::path& journal);

}  // namespace tessaro::paradox
