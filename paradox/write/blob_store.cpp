#include "paradox/write/blob_store.h"

#include <algorithm>
#include <cstring>

#include "common/errors.h"
#include "paradox/write/block_file.h"
#include "common/byte_order.h"
#include "paradox/format/encryption.h"
#include "paradox/write/blob_builder.h"

namespace tessaro::paradox {

BlobStore::BlobStore(ChangeSet& change, int file, std::uint32_t key)
    : change_(change), file_(file), key_(key), source_(change.source(file)) {}

std::string BlobStore::read(const FieldDef& field, std::span<const std::uint8_t> slot) {
  const BlobReader reader(change_.exists(file_) ? source_.get() : nullptr, key_);
  return reader.read(field, slot);
}

std::size_t BlobStore::blocks_in_file() const {
  std::size_t count = static_cast<std::size_t>((change_.size(file_) + kBlobBlockSize - 1) / kBlobBlockSize);
  if (!blocks_.empty()) count = std::max(count, blocks_.rbegin()->first + 1);
  return count;
}

std::vector<std::uint8_t>& BlobStore::block(std::size_t number) {
  if (const auto it = blocks_.find(number); it != blocks_.end()) return it->second;
  std::vector<std::uint8_t> bytes(kBlobBlockSize, 0);
  if (number == 0 && !change_.exists(file_)) {
    bytes = blob_header_block(1);
  } else {
    change_.read(file_, number * kBlobBlockSize, bytes);
    if (key_ != 0) unscramble_blob_bytes(bytes, key_);
  }
  return blocks_.emplace(number, std::move(bytes)).first->second;
}

std::vector<std::uint8_t>& BlobStore::modify(std::size_t number) {
  changed_.insert(number);
  return block(number);
}

std::uint16_t BlobStore::next_modification() {
  auto& header = modify(0);
  const std::uint16_t modification = static_cast<std::uint16_t>(get_u16(header, 3) + 1);
  put_u16(header, 3, modification);
  return modification;
}

BlobPointer BlobStore::add(std::span<const std::uint8_t> content, FieldType type) {
  const std::uint16_t modification = next_modification();
  const std::size_t end = blocks_in_file();
  if (content.size() > kSmallValueLimit || type == FieldType::Graphic) {
    const std::size_t extra = type == FieldType::Graphic ? kGraphicExtra : 0;
    const std::size_t count = (9 + extra + content.size() + kBlobBlockSize - 1) / kBlobBlockSize;
    if ((end + count) * kBlobBlockSize > 0xFFFFFF00u) throw DatabaseError(change_.name(file_) + " is full");
    std::vector<std::uint8_t> bytes(count * kBlobBlockSize, 0);
    bytes[0] = 2;
    put_u16(bytes, 1, static_cast<std::uint16_t>(count));
    put_u32(bytes, 3, static_cast<std::uint32_t>(content.size() + extra));
    put_u16(bytes, 7, modification);
    std::memcpy(bytes.data() + 9 + extra, content.data(), content.size());
    for (std::size_t i = 0; i < count; ++i) {
      changed_.insert(end + i);
      blocks_[end + i].assign(bytes.begin() + static_cast<std::ptrdiff_t>(i * kBlobBlockSize),
                              bytes.begin() + static_cast<std::ptrdiff_t>((i + 1) * kBlobBlockSize));
    }
    return BlobPointer{static_cast<std::uint32_t>(end * kBlobBlockSize) | 0xFF,
                       static_cast<std::uint32_t>(content.size() + extra), modification};
  }
  const std::size_t units = (content.size() + 15) / 16;
  // The last block, when it holds small values and has a free slot and room.
  std::size_t number = 0;
  int slot = -1;
  std::size_t free_unit = kFirstDataUnit;
  if (end > 1) {
    auto& last = block(end - 1);
    if (last[0] == 3) {
      for (int s = 0; s < kSlots; ++s) {
        const std::uint8_t* entry = last.data() + kSlotTable + s * 5;
        if (entry[1] != 0) free_unit = std::max<std::size_t>(free_unit, entry[0] + entry[1]);
      }
      for (int s = kSlots - 1; s >= 0 && slot < 0; --s) {
        if (last[kSlotTable + s * 5 + 1] == 0) slot = s;
      }
      if (slot >= 0 && free_unit + units <= kBlobBlockSize / 16) number = end - 1;
    }
  }
  if (number == 0) {
    number = end;
    changed_.insert(number);
    auto& fresh = blocks_[number];
    fresh.assign(kBlobBlockSize, 0);
    fresh[0] = 3;
    put_u16(fresh, 1, 1);
    slot = kSlots - 1;
    free_unit = kFirstDataUnit;
  }
  auto& target = modify(number);
  std::uint8_t* entry = target.data() + kSlotTable + slot * 5;
  entry[0] = static_cast<std::uint8_t>(free_unit);
  entry[1] = static_cast<std::uint8_t>(units);
  put_u16(target, kSlotTable + slot * 5 + 2, modification);
  entry[4] = static_cast<std::uint8_t>(content.size() % 16 == 0 ? 16 : content.size() % 16);
  std::memcpy(target.data() + free_unit * 16, content.data(), content.size());
  return BlobPointer{static_cast<std::uint32_t>(number * kBlobBlockSize + static_cast<std::size_t>(slot)),
                     static_cast<std::uint32_t>(content.size()), modification};
}

void BlobStore::release(std::span<const std::uint8_t> slot) {
  const BlobPointer pointer = decode_blob_pointer(slot);
  if (pointer.length <= slot.size() - kBlobPointerSize || !change_.exists(file_)) return;
  const std::size_t number = (pointer.offset & ~std::uint32_t{0xFF}) / kBlobBlockSize;
  const unsigned index = pointer.offset & 0xFF;
  if (number == 0 || number >= blocks_in_file()) return;  // a broken pointer frees nothing
  const auto& bytes = block(number);
  if (bytes[0] == 2 && index == 0xFF) {
    modify(number)[0] = 4;
  } else if (bytes[0] == 3 && index < static_cast<unsigned>(kSlots)) {
    std::memset(modify(number).data() + kSlotTable + index * 5, 0, 5);
  }
}

void BlobStore::flush() {
  for (const std::size_t number : changed_) {
    std::vector<std::uint8_t> out = blocks_[number];
    // Of the header block only its first chunk changes (the modification number); a new file
    // gets the whole block.
    if (number == 0 && change_.size(file_) >= kBlobBlockSize) out.resize(256);
    if (key_ != 0) scramble_blob_bytes(out, key_);
    write_changed_part(change_, file_, number * kBlobBlockSize, out);
  }
  changed_.clear();
  blocks_.clear();
}

}  // namespace tessaro::paradox
