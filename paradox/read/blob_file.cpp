/*
 * Fetches the value of a blob field from the record's slot or from the .MB file. The pointer at
 * the slot's end is decoded first; a value short enough comes straight from the slot, and
 * otherwise the pointer leads to a block whose header says how to find the bytes. Each length
 * stored in the .MB must agree with the record's before the value is read. File reads go through
 * one helper that also undoes the encryption.
 */
#include "paradox/read/blob_file.h"

#include <algorithm>
#include <cstring>

#include "common/errors.h"
#include "common/byte_order.h"
#include "paradox/format/corruption.h"
#include "paradox/format/encryption.h"

namespace tessaro::paradox {
namespace {

// Absolute position in the .MB and byte count of the value itself, past any header; both block
// types fill it for the final read.
struct Located {
  std::uint64_t start = 0;
  std::size_t length = 0;
};

}  // namespace

// With a key, the range is widened to 256-byte boundaries before unscrambling, then cut back.
// Offset 4105 with length 10 reads 4096 to 4352 and returns the 10 bytes from index 9.
std::vector<std::uint8_t> BlobReader::read_range(std::uint64_t offset, std::size_t length) const {
  const std::uint64_t begin = key_ != 0 ? offset & ~std::uint64_t{255} : offset;
  std::uint64_t end = offset + length;
  if (key_ != 0) end = (end + 255) & ~std::uint64_t{255};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(end - begin), 0);
  const std::size_t got = mb_->read_at(begin, bytes);
  // Only the requested bytes must exist; a file ending inside the rounded-up tail is accepted, and
  // the rest of the buffer stays zero.
  if (begin + got < offset + length) {
    throw_corrupt(FilePlace{mb_->name(), static_cast<std::int64_t>(offset / kBlobBlockSize),
                            static_cast<std::int64_t>(offset)},
                  "a blob runs past the end of the file");
  }
  if (key_ != 0) unscramble_blob_bytes(bytes, key_);
  return std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(offset - begin),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(offset - begin + length));
}

std::string BlobReader::read(const FieldDef& field, std::span<const std::uint8_t> slot) const {
  const BlobPointer pointer = decode_blob_pointer(slot);
  const std::size_t leader = slot.size() - kBlobPointerSize;
  if (pointer.length == 0) return "";
  // Tested before the .MB is needed, so short values stay readable without that file.
  if (pointer.length <= leader) {
    return std::string(reinterpret_cast<const char*>(slot.data()), pointer.length);
  }
  if (mb_ == nullptr) {
    throw DatabaseError("the value of field '" + field.name + "' is kept in the table's .MB file, which is missing");
  }
  // The low byte of the offset is the slot index, the rest the block's position: 0x12003 means
  // slot 3 of the block at 0x12000.
  const std::uint64_t block_offset = pointer.offset & ~std::uint32_t{0xFF};
  const unsigned index = pointer.offset & 0xFF;
  FilePlace place{mb_->name(), static_cast<std::int64_t>(block_offset / kBlobBlockSize),
                  static_cast<std::int64_t>(block_offset)};
  if (block_offset == 0 || block_offset % kBlobBlockSize != 0 || block_offset + kSlotTable > mb_->size()) {
    throw_corrupt(place, "field '" + field.name + "' points outside the blob file");
  }
  // Keeps a damaged length from making the final read allocate more than the file's size.
  if (pointer.length > mb_->size()) throw_corrupt(place, "blob length larger than the file");
  const auto head = read_range(block_offset, kSlotTable);
  const std::uint8_t type = head[0];
  const std::size_t block_count = get_u16(head, 1);
  Located found;
  if (type == 2) {
    if (index != 0xFF) throw_corrupt(place, "a single-value block addressed by slot");
    const std::uint32_t length = get_u32(head, 3);
    if (length != pointer.length) throw_corrupt(place, "blob length differs from the record's");
    // A graphic's stored length includes an extra header, which is skipped and not returned.
    const std::size_t extra = field.type == FieldType::Graphic ? kGraphicExtra : 0;
    if (length < extra) throw_corrupt(place, "graphic blob too short");
    found.start = block_offset + 9 + extra;
    found.length = length - extra;
    if (9 + length > block_count * kBlobBlockSize) throw_corrupt(place, "blob longer than its blocks");
  } else if (type == 3) {
    if (index >= kSlots) throw_corrupt(place, "slot index out of range");
    const auto entry = read_range(block_offset + kSlotTable + index * 5, 5);
    if (entry[1] == 0 || entry[4] > 16) throw_corrupt(place, "empty or invalid blob slot");
    // The size is counted in 16-byte units, the last holding entry[4] bytes: 3 units with 5 in the
    // last give 2 * 16 + 5 = 37.
    const std::size_t length = (entry[1] - 1) * 16u + entry[4];
    if (length != pointer.length) throw_corrupt(place, "blob length differs from the record's");
    if (entry[0] * 16u + length > kBlobBlockSize) throw_corrupt(place, "blob slot runs past its block");
    found.start = block_offset + entry[0] * 16u;
    found.length = length;
  } else {
    throw_corrupt(place, "field '" + field.name + "' points to a block of type " + std::to_string(type));
  }
  const auto bytes = read_range(found.start, found.length);
  return std::string(bytes.begin(), bytes.end());
}

// Does a full read and drops the value; an empty result means no DatabaseError, and other
// exceptions pass through.
std::string BlobReader::check(const FieldDef& field, std::span<const std::uint8_t> slot) const {
  try {
    read(field, slot);
    return "";
  } catch (const DatabaseError& error) {
    return error.what();
  }
}

}  // namespace tessaro::paradox
