#pragma once
// Changes in place to the index tree of a .PX or .Y file (index_tree.h) as the blocks of the file
// it indexes change: a block's entry gets its new first key and record count, a new block's entry
// goes right after its predecessor's, a freed block's entry goes. Full index blocks are split in
// half (a full root makes the tree one level higher); emptied ones are freed. Every entry above
// level 1 holds the first key of its child block and the sum of its child's counts; the header
// counts all entries of all levels. Only the index blocks on the changed paths are written.
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "paradox/write/block_file.h"
#include "paradox/format/collation.h"
#include "paradox/read/index_tree.h"

namespace tessaro::paradox {

// The order of a file's key fields as its header declares them (.DB: the primary key; .Xnn: all
// fields but the block number).
KeyOrder key_order_of(const FileHeader& header);

class IndexTreeEditor {
 public:
  // `order`: the key order of the indexed file; its key fields lead its records and the entries.
  IndexTreeEditor(BlockFile& tree, KeyOrder order);

  bool empty() const;
  // The data block in which the first record whose leading `fields` key fields are >= key lies
  // or would lie: the block of the last entry whose key is below it, else the first; 0 when empty.
  std::uint16_t find_block(std::span<const std::uint8_t> key, int fields);
  // The entry of data block `block`, found by the first key it holds now (`old_key`), gets the
  // block's new first key and record count.
  void update(std::uint16_t block, std::span<const std::uint8_t> old_key, std::span<const std::uint8_t> new_key,
              int count);
  // A new entry right after the entry of `previous` (found by its key); previous 0: the first
  // entry of an empty tree.
  void insert_after(std::uint16_t previous, std::span<const std::uint8_t> previous_key,
                    std::span<const std::uint8_t> key, std::uint16_t block, int count);
  void remove(std::uint16_t block, std::span<const std::uint8_t> old_key);
  // Level-1 entries in order (tests and checks).
  std::vector<IndexEntry> leaves();

 private:
  struct Node {
    int level = 1;
    std::vector<IndexEntry> entries;
  };
  struct Step {
    std::uint16_t node;
    std::size_t index;
  };
  Node& load(std::uint16_t number, int level);
  std::vector<Step> path_to(std::uint16_t block, std::span<const std::uint8_t> key);
  // Depth first through the whole tree; each index block is entered once (`entered`), so that
  // entries that lead back up the tree end the search instead of repeating it.
  bool search(std::uint16_t node, int level, std::uint16_t block, std::vector<Step>& path, std::vector<bool>& entered);
  // Splits, frees and recomputes along `path`, then writes the loaded nodes.
  void settle(std::vector<Step> path);
  void write_nodes();

  BlockFile& tree_;
  KeyOrder order_;
  int key_length_ = 0;
  std::map<std::uint16_t, Node> nodes_;
};

}  // namespace tessaro::paradox
