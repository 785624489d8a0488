#pragma once
// How pdxtool's info, dump and check reach a table: beside its .DB path (no control folder),
// read under the lock beside the table, a hot journal rolled back first (info and dump) or only
// reported (check).
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "paradox/read/table_snapshot.h"
#include "paradox/table_facts.h"
#include "paradox/txn/lock_file.h"

namespace tessaro::paradox {

// check_table for a caller that holds the table's lock already (repair holds it exclusively).
CheckReport check_held_table(const std::filesystem::path& db_file, const std::vector<std::string>& passwords,
                             FileSystem& files);

// A field's value as `pdxtool dump` shows it, without CSV quoting ("" for NULL).
std::string value_text(const FieldDef& field, const Value& value);

// The table's files (DatabaseError when there is no such file or it cannot be read).
std::shared_ptr<TableSnapshot> open_for_tool(FileSystem& files, const std::filesystem::path& db_file,
                                             const std::vector<std::string>& passwords);

// A reader's hold on the table: a change that a killed writer cut short is rolled back first, as
// every opener does, and the shared lock is held while the files are read.
LockRegistry::Hold hold_for_reading(FileSystem& files, LockRegistry& registry, const std::filesystem::path& db_file);

}  // namespace tessaro::paradox
