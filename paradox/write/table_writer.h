#pragma once
// One change to a table's files in place, inside a change set: a record inserted, replaced or
// deleted, with everything that depends on it kept consistent: the .PX, every maintained
// secondary index (its X rows, their block numbers when a split or merge moves records, its Y
// tree), the .MB, the header counts and the last auto-increment number.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "paradox/write/blob_store.h"
#include "paradox/write/block_file.h"
#include "paradox/write/change_set.h"
#include "paradox/write/index_tree_editor.h"
#include "paradox/write/record_file.h"
#include "paradox/read/table_folder.h"

namespace tessaro::paradox {

class TableWriter {
 public:
  // `index_suffixes`: the secondary indexes to maintain ("06" for .X06/.Y06, "G0"...).
  TableWriter(ChangeSet& change, const TableLocation& location, const std::vector<std::string>& index_suffixes);
  ~TableWriter();
  TableWriter(const TableWriter&) = delete;
  TableWriter& operator=(const TableWriter&) = delete;

  const FileHeader& header() const;
  int record_size() const;
  const KeyOrder& key_order() const;
  RecordFile& records();

  // Where the record stored as `bytes` is now: keyed tables by its key, unkeyed ones at `hint`
  // when the bytes there are the same, else the first record with these bytes. nullopt: gone.
  std::optional<RecordPlace> find(std::span<const std::uint8_t> bytes, std::optional<RecordPlace> hint);

  struct Written {
    RecordPlace place;
    std::vector<std::uint8_t> bytes;
  };
  // A NULL AutoInc field gets the next number. KeyViolation ("Key violation") on a taken key;
  // ConversionError for a value that does not fit its field.
  Written insert(const Record& record);
  // An edit that changes the key moves the record.
  Written update(RecordPlace at, const Record& record);
  void remove(RecordPlace at);

  // Everything changed into the change set.
  void flush();

 private:
  struct Index;
  std::vector<std::uint8_t> encode(const Record& record, std::span<const std::uint8_t> old);
  void raise_autoinc(std::span<const std::uint8_t> bytes);
  void release_blobs(std::span<const std::uint8_t> bytes);
  void follow_moves(const std::vector<MovedRecord>& moved);
  bool key_taken(std::span<const std::uint8_t> bytes);

  std::unique_ptr<BlockFile> db_;
  std::unique_ptr<BlockFile> px_;
  std::unique_ptr<IndexTreeEditor> px_tree_;
  std::unique_ptr<RecordFile> records_;
  std::unique_ptr<BlobStore> blobs_;
  std::vector<std::unique_ptr<Index>> indexes_;
  std::vector<FieldSlot> slots_;
  KeyOrder key_order_;
};

}  // namespace tessaro::paradox
