#pragma once
// Where the table layer's tables live: the engine's Paradox storage (paradox/storage.h), or the
// tables in memory that tests of the layers above use (same behaviour, no files).
#include <memory>

#include "agendo/table/value.h"
#include "paradox/storage.h"

namespace tessaro::agendo::table {

using paradox::Cursor;
using paradox::make_paradox_storage;
using paradox::OpenOptions;
using paradox::ReadLocks;
using paradox::SeekMode;
using paradox::Storage;
using paradox::StoredInteger;
using paradox::StoredTable;
using paradox::TableRef;
using paradox::WriteLock;

// Tables kept in memory, for tests of the layers above: same behaviour, no files.
std::unique_ptr<Storage> make_memory_storage();

}  // namespace tessaro::agendo::table
