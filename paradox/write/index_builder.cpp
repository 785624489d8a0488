/*
 * Builds the complete bytes of an index file, header and blocks, from its level-1 entries. Entries
 * are first grouped level by level until the top one fits in a block; then blocks are numbered
 * from the root down, child numbers are filled in, and the blocks are encoded in number order.
 * Numbering has to wait until the levels are complete, because where a level starts depends on how
 * many blocks lie above it.
 */
#include "paradox/write/index_builder.h"

#include <algorithm>
#include <cstring>

#include "paradox/format/encryption.h"

namespace tessaro::paradox {

std::vector<std::uint8_t> build_index_tree(const IndexTreeSpec& spec, const std::vector<IndexEntry>& leaves) {
  FileHeader h;
  h.file_type = spec.file_type;
  h.block_size_kb = spec.block_size_kb;
  h.version = spec.version;
  h.key = spec.key;
  h.sort_order = spec.sort_order;
  h.code_page = spec.code_page;
  h.table_name = spec.table_name;
  h.fields = spec.key_fields;
  h.field_lengths = spec.key_lengths;
  int key_length = 0;
  for (const int length : spec.key_lengths) key_length += length;
  h.record_size = static_cast<std::uint16_t>(key_length + kIndexEntryTail);
  h.key_field_count = static_cast<std::uint16_t>(spec.key_fields.size());
  const int per_block = records_per_block(h.block_size(), h.record_size);

  // Levels from the leaves up; each upper entry covers one block of the level below.
  std::vector<std::vector<IndexEntry>> levels{leaves};
  // With 3 entries to a block, 7 leaves give a level of 3 entries (groups of 3, 3 and 1), and the
  // loop ends because those fit in one block.
  while (levels.back().size() > static_cast<std::size_t>(per_block)) {
    const auto& below = levels.back();
    std::vector<IndexEntry> above;
    for (std::size_t i = 0; i < below.size(); i += per_block) {
      IndexEntry entry;
      entry.key = below[i].key;
      std::uint32_t count = 0;
      for (std::size_t k = i; k < std::min(below.size(), i + per_block); ++k) count += below[k].count;
      // The count field has 16 bits, so a sum is capped: 40000 + 30000 is stored as 65535 instead
      // of wrapping to 4464.
      entry.count = static_cast<std::uint16_t>(std::min<std::uint32_t>(count, 0xFFFF));
      above.push_back(std::move(entry));
    }
    levels.push_back(std::move(above));
  }
  // Block numbers top-down: the root is block 1.
  std::vector<std::size_t> first_block(levels.size());
  std::size_t next = 1;
  for (std::size_t l = levels.size(); l-- > 0;) {
    // For those 7 leaves the root takes block 1 and the leaf level blocks 2 to 4; next ends at 5,
    // so the total is 4.
    first_block[l] = next;
    next += std::max<std::size_t>(1, (levels[l].size() + per_block - 1) / per_block);
  }
  // Without leaves the file is a header alone, although the numbering above has reserved a block
  // for the empty level.
  const std::size_t total_blocks = leaves.empty() ? 0 : next - 1;
  for (std::size_t l = 1; l < levels.size(); ++l) {
    for (std::size_t i = 0; i < levels[l].size(); ++i) {
      levels[l][i].block = static_cast<std::uint16_t>(first_block[l - 1] + i);
    }
  }
  std::size_t entry_count = 0;
  for (const auto& level : levels) entry_count += level.size();
  h.record_count = leaves.empty() ? 0 : static_cast<std::uint32_t>(entry_count);
  h.file_blocks = h.blocks_in_use = static_cast<std::uint16_t>(total_blocks);
  h.first_block = total_blocks > 0 ? 1 : 0;
  h.last_block = static_cast<std::uint16_t>(total_blocks);
  h.index_root = total_blocks > 0 ? 1 : 0;
  h.index_levels = static_cast<std::uint8_t>(leaves.empty() ? 0 : levels.size());
  std::vector<std::uint8_t> out = encode_header(h);
  const std::size_t header_size = out.size();
  out.resize(header_size + total_blocks * h.block_size(), 0);
  std::size_t block_number = 1;
  for (std::size_t l = levels.size(); l-- > 0 && total_blocks > 0;) {
    const auto& level = levels[l];
    // block_number runs on across the levels and has to agree with first_block, because the upper
    // entries already point to those numbers.
    for (std::size_t i = 0; i < level.size(); i += per_block, ++block_number) {
      std::span<std::uint8_t> block(out.data() + header_size + (block_number - 1) * h.block_size(), h.block_size());
      const int records = static_cast<int>(std::min<std::size_t>(per_block, level.size() - i));
      BlockHeader head;
      head.next = static_cast<std::uint16_t>(block_number < total_blocks ? block_number + 1 : 0);
      head.prev = static_cast<std::uint16_t>(block_number - 1);
      head.last_record_offset = BlockHeader::offset_for(records, h.record_size);
      head.encode(block);
      for (int r = 0; r < records; ++r) {
        const auto& entry = level[i + r];
        auto record = block.subspan(kBlockHeaderSize + static_cast<std::size_t>(r) * h.record_size, h.record_size);
        // A key shorter than key_length is followed by the zeros that resize() put there.
        std::memcpy(record.data(), entry.key.data(), std::min<std::size_t>(entry.key.size(), key_length));
        put_entry_number(record.subspan(key_length, 2), entry.block);
        put_entry_number(record.subspan(key_length + 2, 2), entry.count);
        put_entry_number(record.subspan(key_length + 4, 2), 0);
      }
      // Scrambling comes last, once the head and the records are in the block in plain form.
      if (spec.key != 0) scramble_block(block, spec.key, static_cast<std::uint32_t>(block_number));
    }
  }
  return out;
}

}  // namespace tessaro::paradox
