/*
 * Finds, through a tree of index blocks, the table block where a search for a key has to begin,
 * and lists the entries of the tree's lowest level. The tree is itself read as a table whose
 * records are a key followed by a block number and a count. Construction first makes sure that its
 * key fields match the indexed table's. Searches then descend from the root through blocks that
 * are cached once their order is checked, while listings read their blocks directly.
 */
#include "paradox/read/index_tree.h"

#include <algorithm>
#include <cstring>

#include "paradox/format/encryption.h"
#include "paradox/format/field_codec.h"

namespace tessaro::paradox {

IndexTreeReader::IndexTreeReader(std::unique_ptr<TableFile> tree, const TableFile& indexed) : tree_(std::move(tree)) {
  const auto& tree_slots = tree_->slots();
  const auto& key_slots = indexed.key_order().slots;
  if (tree_slots.size() != key_slots.size()) {
    throw_corrupt(FilePlace{tree_->name(), -1, 0x21}, "the index has other key fields than its table");
  }
  // Searches compare tree keys with the table's own key order, so type and length must agree field
  // by field.
  for (std::size_t i = 0; i < key_slots.size(); ++i) {
    if (tree_slots[i].def.type != key_slots[i].def.type || tree_slots[i].length != key_slots[i].length) {
      throw_corrupt(FilePlace{tree_->name(), -1, -1}, "the index's key fields differ from its table's");
    }
  }
  order_ = indexed.key_order();
}

void check_index_order(const std::string& file, std::uint16_t number, int count,
                       const std::function<std::span<const std::uint8_t>(int)>& key, const KeyOrder& order) {
  // Equal neighbours pass, and fewer than two entries leave nothing to compare. The message counts
  // from one: i = 1 reports entry 2.
  for (int i = 1; i < count; ++i) {
    if (compare_keys(order, key(i - 1), key(i)) > 0) {
      throw_corrupt(FilePlace{file, number, -1},
                    "entry " + std::to_string(i + 1) + " is below the entry before it (the index is out of order)");
    }
  }
}

std::vector<IndexEntry> IndexTreeReader::entries(std::uint16_t block_number) const {
  return read_index_entries(*tree_, block_number);
}

std::vector<IndexEntry> read_index_entries(const TableFile& tree, std::uint16_t block_number) {
  const DataBlock block = tree.read_block(block_number);
  std::vector<IndexEntry> out;
  const int key_length = tree.record_size() - kIndexEntryTail;
  for (int i = 0; i < block.records; ++i) {
    const auto record = block.record(i);
    IndexEntry entry;
    entry.key.assign(record.begin(), record.begin() + key_length);
    entry.block = get_entry_number(record.subspan(key_length, 2));
    entry.count = get_entry_number(record.subspan(key_length + 2, 2));
    out.push_back(std::move(entry));
  }
  return out;
}

const DataBlock& IndexTreeReader::tree_block(std::uint16_t number) const {
  auto it = blocks_.find(number);
  if (it == blocks_.end()) {
    DataBlock block = tree_->read_block(number);
    // Checked before it is stored, so a cached block needs no second check and one out of order is
    // never kept.
    check_index_order(
        tree_->name(), number, block.records, [&](int i) { return block.record(i); }, order_);
    it = blocks_.emplace(number, std::move(block)).first;
  }
  return it->second;
}

std::uint16_t IndexTreeReader::find_block(std::span<const std::uint8_t> key, int fields) const {
  const auto& h = tree_->header();
  // 0 means no block: the index is empty.
  if (h.record_count == 0 || h.index_root == 0) return 0;
  const std::size_t key_length = static_cast<std::size_t>(tree_->record_size() - kIndexEntryTail);
  std::uint16_t block = h.index_root;
  // A level count of 0 is treated as 1, the root being the lowest level.
  const int levels = std::max<int>(h.index_levels, 1);
  std::vector<std::uint16_t> path;
  for (int level = levels; level >= 1; --level) {
    if (std::find(path.begin(), path.end(), block) != path.end()) {
      throw_corrupt(FilePlace{tree_->name(), block, -1}, "the index tree revisits blocks");
    }
    path.push_back(block);
    const DataBlock& entries = tree_block(block);
    if (entries.records <= 0) {
      throw_corrupt(FilePlace{tree_->name(), block, -1}, "empty index block inside the tree");
    }
    // The last entry whose first key is below the key: records equal to a partial key may begin
    // at the end of the block before the first entry that equals it. (Entry 0 is taken when no
    // later entry is below the key.)
    int low = 1;
    // First keys 10, 20, 20, 30 and key 20: high drops to 2, then 1, and entry 0 is taken, since
    // its block may end with 20s. Key 25 ends with low = 3 and takes entry 2.
    int high = entries.records;
    while (low < high) {
      const int middle = low + (high - low) / 2;
      if (compare_keys(order_, entries.record(middle), key, fields) < 0) low = middle + 1;
      else high = middle;
    }
    // Above the lowest level this number names another tree block; at level 1 it names a block of
    // the table.
    block = get_entry_number(entries.record(low - 1).subspan(key_length, 2));
    if (block == 0) throw_corrupt(FilePlace{tree_->name(), block, -1}, "index entry without a block");
  }
  return block;
}

std::vector<IndexEntry> IndexTreeReader::leaf_entries() const {
  const auto& h = tree_->header();
  std::vector<IndexEntry> level;
  if (h.record_count == 0 || h.index_root == 0) return level;
  level = entries(h.index_root);
  std::size_t guard = 0;
  for (int depth = std::max<int>(h.index_levels, 1); depth > 1; --depth) {
    std::vector<IndexEntry> below;
    for (const auto& entry : level) {
      auto part = entries(entry.block);
      // Counts the child blocks read over all levels. In a file of 10 blocks the twelfth such read
      // throws, so links that loop cannot grow the list without end.
      if (++guard > tree_->blocks_in_file() + 1u) {
        throw_corrupt(FilePlace{tree_->name(), entry.block, -1}, "the index tree revisits blocks");
      }
      below.insert(below.end(), part.begin(), part.end());
    }
    // Children were appended in their parents' order, so the entries stay in tree order from left
    // to right.
    level = std::move(below);
  }
  return level;
}

}  // namespace tessaro::paradox
