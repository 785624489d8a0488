#pragma once
// The index trees of .PX (primary index) and .Ynn/.YGn (secondary index) files. Every entry of
// the tree holds the key of the first record of the block it points to, followed by three
// 16-bit numbers stored like S fields:
//   block number (level 1: a block of the indexed file; higher levels: a block of the tree),
//   number of records below the entry, (unused, 0).
// The header's index root names the root block and the index levels its height.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <span>
#include <unordered_map>
#include <vector>

#include "paradox/read/table_file.h"

namespace tessaro::paradox {

constexpr int kIndexEntryTail = 6;

// The numbers after an entry's key are stored like S fields: big-endian, sign bit flipped.
inline std::uint16_t get_entry_number(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint16_t>(((bytes[0] << 8) | bytes[1]) ^ 0x8000);
}
inline void put_entry_number(std::span<std::uint8_t> bytes, std::uint16_t value) {
  const std::uint16_t raw = value ^ 0x8000;
  bytes[0] = static_cast<std::uint8_t>(raw >> 8);
  bytes[1] = static_cast<std::uint8_t>(raw);
}

struct IndexEntry {
  std::vector<std::uint8_t> key;  // key bytes (the indexed file's key fields)
  std::uint16_t block = 0;
  std::uint16_t count = 0;
};

// The entries of one block of an index file.
std::vector<IndexEntry> read_index_entries(const TableFile& tree, std::uint16_t block);

// A walk down an index tree trusts the entries of each block it passes to be in key order: an entry
// out of order (or zeroed) would send the walk past records, and a search would come back short
// without a word. DatabaseError naming the block of the tree instead. `count` entries; `key(i)`
// is the bytes of entry i (its key first); `order` compares the keys.
void check_index_order(const std::string& file, std::uint16_t number, int count,
                       const std::function<std::span<const std::uint8_t>(int)>& key, const KeyOrder& order);

class IndexTreeReader {
 public:
  // `tree` is the opened index file; `indexed` the file it indexes (same key fields).
  // Mismatching key fields: DatabaseError.
  IndexTreeReader(std::unique_ptr<TableFile> tree, const TableFile& indexed);
  // The block of the indexed file in which the first record whose leading `fields` key fields are
  // >= key lies (or, when it is past that block's records, whose successor holds it);
  // 0 for an empty index. Reads only the blocks on the path from the root, each checked as
  // check_index_order says.
  std::uint16_t find_block(std::span<const std::uint8_t> key, int fields) const;
  // All entries of level 1, in order (for checks).
  std::vector<IndexEntry> leaf_entries() const;
  const TableFile& file() const { return *tree_; }

 private:
  std::vector<IndexEntry> entries(std::uint16_t block) const;
  // A block of the tree, read and checked once: the reader belongs to one state of the table's
  // files.
  const DataBlock& tree_block(std::uint16_t number) const;
  std::unique_ptr<TableFile> tree_;
  KeyOrder order_;
  mutable std::unordered_map<std::uint16_t, DataBlock> blocks_;
};

}  // namespace tessaro::paradox
