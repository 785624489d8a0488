#pragma once
// The records of a table or of a secondary index's X file, changed in place the way Paradox
// does it:
//  - keyed: a record goes into the block that holds the record before it (the first block when
//    there is none). A full block is split in half, the upper half moving into a new block right
//    after it in the chain; a record that goes after the last record of a full last block starts
//    a new block instead.
//  - unkeyed: a record goes after the last one; a full last block is followed by a new block.
//  - a removal packs its block; an emptied block leaves the chain for the free list. Block 1 is
//    never freed: emptied while other blocks hold records, it takes in those of its neighbour in
//    the chain, which is freed instead. The last block of an emptied table stays in the chain.
// New blocks come from the free list first. The index tree (when given) follows every change.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "paradox/write/block_file.h"
#include "paradox/format/collation.h"
#include "paradox/write/index_tree_editor.h"

namespace tessaro::paradox {

// A record that a change moved to another block (a split or a merge).
struct MovedRecord {
  std::vector<std::uint8_t> bytes;
  std::uint16_t block = 0;
};

class RecordFile {
 public:
  // `order`: the key fields (none: unkeyed). `tree` may be null (keyed files are then searched
  // along the chain).
  RecordFile(BlockFile& data, IndexTreeEditor* tree, KeyOrder order);

  bool keyed() const { return !order_.slots.empty(); }
  const KeyOrder& order() const { return order_; }
  BlockFile& data() { return data_; }

  std::span<const std::uint8_t> at(RecordPlace place) { return data_.record(place.block, place.slot); }
  // The first record; nullopt on an empty file.
  std::optional<RecordPlace> first();
  // The record after `place` along the chain; nullopt at the end. A caller that walks on record
  // by record passes its own `walk`, so that links running in a loop end the walk (DatabaseError).
  std::optional<RecordPlace> next(RecordPlace place, ChainWalk* walk = nullptr);
  // A walk along this file's chain (ChainWalk) sized to the file.
  ChainWalk walk() { return ChainWalk(data_.blocks_in_file()); }
  // Keyed: the first record whose leading `fields` key fields are >= key; nullopt past the end.
  std::optional<RecordPlace> lower_bound(std::span<const std::uint8_t> key, int fields = -1);

  // Stores a record: keyed files in key order (the caller has made sure the key is new).
  RecordPlace insert(std::span<const std::uint8_t> record);
  void remove(RecordPlace place);
  // Replaces a record by one with the same key (keyed files).
  void overwrite(RecordPlace place, std::span<const std::uint8_t> record);
  // The records that changed block since the last call.
  std::vector<MovedRecord> take_moved() { return std::exchange(moved_, {}); }

 private:
  std::vector<std::uint8_t> first_key(std::uint16_t block);
  std::uint16_t block_for(std::span<const std::uint8_t> key, int fields);
  void put(std::uint16_t block, int slot, std::span<const std::uint8_t> record);  // shifts up
  void erase(std::uint16_t block, int slot);                                      // shifts down
  void set_count(std::uint16_t block, int count);
  void note_moved(std::uint16_t block, int from_slot);

  BlockFile& data_;
  IndexTreeEditor* tree_;
  KeyOrder order_;
  int key_length_ = 0;
  std::vector<MovedRecord> moved_;
};

}  // namespace tessaro::paradox
