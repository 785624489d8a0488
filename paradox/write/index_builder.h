#pragma once
// A whole index tree (.PX, .Ynn/.YGn; index_tree.h describes its entries) built in memory over the
// level-1 entries of the blocks it indexes, for a table written whole: the root as block 1, then
// each lower level, all blocks in one chain (as the independent readers expect).
#include <cstdint>
#include <string>
#include <vector>

#include "paradox/read/index_tree.h"

namespace tessaro::paradox {

struct IndexTreeSpec {
  FileType file_type = FileType::PrimaryIndex;
  std::vector<FieldDef> key_fields;
  std::vector<int> key_lengths;
  std::uint8_t block_size_kb = 2;
  std::uint8_t version = 12;
  std::uint32_t key = 0;  // password key
  std::uint8_t sort_order = 0;
  std::uint16_t code_page = 1252;
  std::string table_name;
};

// The bytes of an index file over the given level-1 entries (one per block of the indexed file,
// in key order).
std::vector<std::uint8_t> build_index_tree(const IndexTreeSpec& spec, const std::vector<IndexEntry>& leaves);

}  // namespace tessaro::paradox
