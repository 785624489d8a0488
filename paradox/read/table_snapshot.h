#pragma once
// One consistent view of a table's files: the .DB with its .MB, the .PX and the readable
// secondary indexes, opened together (the caller holds the table's shared lock, so that no change
// is half done while they are opened). A snapshot never changes: a reader that finds the table
// changed opens a new one.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "paradox/read/index_tree.h"
#include "paradox/read/secondary_index.h"
#include "paradox/read/table_file.h"
#include "paradox/read/table_folder.h"

namespace tessaro::paradox {

struct TableSnapshot {
  TableLocation location;
  std::unique_ptr<TableFile> db;        // with its .MB
  std::unique_ptr<IndexTreeReader> px;  // null when the table has no .PX
  std::vector<SecondaryIndex> indexes;  // the readable secondary indexes
  std::vector<std::string> problems;    // companions that could not be read
  std::vector<std::string> unreadable;  // of those, the ones an I/O error kept from being read
  bool blobs_in_memory = false;         // the .MB was read whole with this state
  TableDef def;                         // fields, key, indexes, code page, block size
};

// A .MB up to this size is read whole with the table's state (a reader needs no lock for memos).
constexpr std::uint64_t kBlobFileKeptInMemory = 1 << 20;

// Opens the files. A protected table needs one of `passwords` (none given: `require_password`
// false skips the check, for tools that only read). Broken .DB, or a .DB or .MB that cannot be
// read: DatabaseError; a broken or unreadable .PX or index file is left out and named in
// `problems` (and in `unreadable` when an I/O error was the cause).
std::shared_ptr<TableSnapshot> open_snapshot(FileSystem& fs, const TableLocation& location,
                                             const std::vector<std::string>& passwords, bool require_password);

}  // namespace tessaro::paradox
