#pragma once
// The Paradox storage's parts that table_facts.cpp and the tests share with it.
#include <memory>
#include <string>
#include <vector>

#include "paradox/read/index_tree.h"
#include "paradox/write/record_file.h"
#include "paradox/read/secondary_index.h"
#include "paradox/read/table_file.h"
#include "paradox/read/table_folder.h"

namespace tessaro::paradox {

// One consistent view of a table's files, opened together (under a shared lock by the storage).
struct TableSnapshot {
  TableLocation location;
  std::unique_ptr<TableFile> db;          // with its .MB
  std::unique_ptr<IndexTreeReader> px;    // null when the table has no .PX
  std::vector<SecondaryIndex> indexes;    // the readable secondary indexes
  std::vector<std::string> problems;      // companions that could not be read
  bool blobs_in_memory = false;           // the .MB was read whole with this state
  TableDef def;                           // fields, key, indexes, code page, block size
};

// Opens the files. A protected table needs one of `passwords` (none given: `require_password`
// false skips the check, for tools that only read). Broken .DB: DatabaseError; a broken .PX or
// index file is left out and named in `problems`.
std::shared_ptr<TableSnapshot> open_snapshot(const TableLocation& location,
                                             const std::vector<std::string>& passwords,
                                             bool require_password);

// All records in physical (block chain) order: their encoded bytes, where they lie, and with
// `read_blobs` the values of their blob fields (read with the rest, since a .MB on disk may
// change once the lock is gone).
struct LoadedRecords {
  std::size_t record_size = 0;
  std::vector<std::uint8_t> data;        // the records one after the other
  std::vector<RecordPlace> places;
  std::vector<std::size_t> blob_fields;  // positions of the blob fields in the table
  std::vector<Value> blob_values;        // with read_blobs: blob_fields.size() per record
  std::size_t size() const { return places.size(); }
  std::span<const std::uint8_t> bytes(std::size_t i) const {
    return std::span<const std::uint8_t>(data).subspan(i * record_size, record_size);
  }
};
LoadedRecords load_records(const TableFile& db, bool read_blobs);

// A .MB up to this size is read whole with the table's state (a reader needs no lock for memos).
constexpr std::uint64_t kBlobFileKeptInMemory = 1 << 20;


}  // namespace tessaro::paradox
