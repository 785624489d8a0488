#include "paradox/format/data_block.h"

#include "common/byte_order.h"
#include "paradox/format/corruption.h"

namespace tessaro::paradox {

BlockHeader BlockHeader::decode(std::span<const std::uint8_t> block) {
  return BlockHeader{get_u16(block, 0), get_u16(block, 2), get_i16(block, 4)};
}

void BlockHeader::encode(std::span<std::uint8_t> block) const {
  put_u16(block, 0, next);
  put_u16(block, 2, prev);
  put_u16(block, 4, static_cast<std::uint16_t>(last_record_offset));
}

int BlockHeader::record_count(int record_size) const {
  // An empty block says -record size; any other negative offset is damage, not an empty block
  // (read as empty, its records would vanish without a word).
  if (last_record_offset == -record_size) return 0;
  if (last_record_offset < 0 || last_record_offset % record_size != 0) return -1;
  return last_record_offset / record_size + 1;
}

void ChainWalk::pass(const std::string& file, std::uint32_t number) {
  if (++passed_ > limit_) throw_corrupt(FilePlace{file, number, -1}, "the block chain runs in a loop");
}

}  // namespace tessaro::paradox
