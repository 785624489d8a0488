#include "paradox/write/blob_builder.h"

#include <algorithm>
#include <cstring>

#include "common/byte_order.h"
#include "paradox/format/encryption.h"

namespace tessaro::paradox {

BlobPointer BlobWriter::add(std::span<const std::uint8_t> content, FieldType type) {
  used_ = true;
  const std::uint16_t modification = ++modification_;
  if (content.size() > kSmallValueLimit || type == FieldType::Graphic) {
    const std::size_t extra = type == FieldType::Graphic ? kGraphicExtra : 0;
    const std::size_t count = (9 + extra + content.size() + kBlobBlockSize - 1) / kBlobBlockSize;
    const std::size_t start = blocks_ * kBlobBlockSize;
    bytes_.resize(start + count * kBlobBlockSize, 0);
    std::span<std::uint8_t> block(bytes_.data() + start, count * kBlobBlockSize);
    block[0] = 2;
    put_u16(block, 1, static_cast<std::uint16_t>(count));
    put_u32(block, 3, static_cast<std::uint32_t>(content.size() + extra));
    put_u16(block, 7, modification);
    std::memcpy(block.data() + 9 + extra, content.data(), content.size());
    blocks_ += count;
    return BlobPointer{static_cast<std::uint32_t>(start | 0xFF), static_cast<std::uint32_t>(content.size() + extra),
                       modification};
  }
  const std::size_t units = (content.size() + 15) / 16;
  if (small_block_ == 0 || small_slots_ == kSlots || small_free_ + units > kBlobBlockSize / 16) {
    small_block_ = blocks_++;
    bytes_.resize(blocks_ * kBlobBlockSize, 0);
    std::span<std::uint8_t> block(bytes_.data() + small_block_ * kBlobBlockSize, kBlobBlockSize);
    block[0] = 3;
    put_u16(block, 1, 1);
    small_slots_ = 0;
    small_free_ = kFirstDataUnit;
  }
  std::span<std::uint8_t> block(bytes_.data() + small_block_ * kBlobBlockSize, kBlobBlockSize);
  const int slot = kSlots - 1 - small_slots_++;  // filled from the last slot, as Paradox does
  std::uint8_t* entry = block.data() + kSlotTable + slot * 5;
  entry[0] = static_cast<std::uint8_t>(small_free_);
  entry[1] = static_cast<std::uint8_t>(units);
  put_u16(block, kSlotTable + slot * 5 + 2, modification);
  entry[4] = static_cast<std::uint8_t>(content.size() % 16 == 0 ? 16 : content.size() % 16);
  std::memcpy(block.data() + small_free_ * 16, content.data(), content.size());
  small_free_ += units;
  return BlobPointer{static_cast<std::uint32_t>(small_block_ * kBlobBlockSize + slot),
                     static_cast<std::uint32_t>(content.size()), modification};
}

std::vector<std::uint8_t> blob_header_block(std::uint16_t modification) {
  static constexpr std::uint8_t kHeader[] = {0x00, 0x01, 0x00, 0x01, 0x00, 0x82, 0x73, 0x02, 0x00, 0x29, 0x00,
                                             0x00, 0x10, 0x00, 0x10, 0x00, 0x10, 0x40, 0x00, 0x00, 0x08};
  std::vector<std::uint8_t> header(kBlobBlockSize, 0);
  std::memcpy(header.data(), kHeader, sizeof kHeader);
  put_u16(header, 3, modification);
  return header;
}

std::vector<std::uint8_t> BlobWriter::finish(std::uint32_t key) {
  const auto header = blob_header_block(modification_);
  std::copy(header.begin(), header.end(), bytes_.begin());
  std::vector<std::uint8_t> out = bytes_;
  if (key != 0) scramble_blob_bytes(out, key);
  return out;
}

}  // namespace tessaro::paradox
