#pragma once
// A data block of a table or index file: a 6-byte link header, then the records.
//
//  offset size meaning
//  0      2    next block in the chain (0 = last)
//  2      2    previous block (0 = first)
//  4      2    offset of the last record in the block (signed; -record size = empty)
//  6      ...  records, each record size bytes
// Block n (1-based) starts at header size + (n - 1) * block size.
#include <cstdint>
#include <span>
#include <string>

namespace tessaro::paradox {

constexpr std::size_t kBlockHeaderSize = 6;

struct BlockHeader {
  std::uint16_t next = 0;
  std::uint16_t prev = 0;
  std::int16_t last_record_offset = 0;

  static BlockHeader decode(std::span<const std::uint8_t> block);
  void encode(std::span<std::uint8_t> block) const;
  // Records in the block (0 for the empty block's offset, -record size); -1 when the offset is no
  // count a block can have (another negative one, or not a record boundary).
  int record_count(int record_size) const;
  static std::int16_t offset_for(int records, int record_size) {
    return static_cast<std::int16_t>((records - 1) * record_size);
  }
};

// Where a record lies: its block (1-based) and its position in the block (0-based).
struct RecordPlace {
  std::uint16_t block = 0;
  int slot = 0;
  friend bool operator==(const RecordPlace&, const RecordPlace&) = default;
};

// Counts the blocks a walk along the links of a chain passes. A walk that passes more blocks than
// the file holds has passed one twice: the links run in a loop, and pass() reports that as
// corruption (DatabaseError naming the file and the block) instead of walking on for ever.
class ChainWalk {
 public:
  explicit ChainWalk(std::uint32_t blocks_in_file) : limit_(blocks_in_file) {}
  void pass(const std::string& file, std::uint32_t number);
  void restart() { passed_ = 0; }

 private:
  std::uint32_t limit_;
  std::uint32_t passed_ = 0;
};

// Records that fit in one block.
inline int records_per_block(int block_size, int record_size) {
  return static_cast<int>((block_size - kBlockHeaderSize) / record_size);
}

}  // namespace tessaro::paradox
