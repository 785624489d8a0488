#pragma once
// The .MB file that holds memo and blob values too long for their record. It is made of 4 KB
// blocks; block 0 is the file's header. A blob pointer's offset names a block (offset & ~0xFF)
// and, in its low byte, a slot of that block (0xFF: the block holds this one value).
//
// Block of one value (type 2):        Block of small values (type 3):
//  0  1  type = 2                      0   1    type = 3
//  1  2  number of 4 KB blocks         1   2    number of 4 KB blocks (1)
//  3  4  length of the value           3   9    (unused)
//  7  2  modification number           12  320  64 slots of 5 bytes:
//  9  .. the value (graphics: 8 more       0 1  start in 16-byte units from the block
//        header bytes first)               1 1  length in 16-byte units, rounded up
//                                          2 2  modification number
//                                          4 1  length mod 16 (16 when a multiple)
// Header block (type 0) and free blocks (type 4) hold no values.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "paradox/format/field_codec.h"
#include "paradox/read/file_source.h"

namespace tessaro::paradox {

constexpr std::size_t kBlobBlockSize = 4096;
constexpr std::size_t kSlotTable = 12;  // type-3 blocks: where the slot table starts
constexpr int kSlots = 64;
constexpr std::size_t kFirstDataUnit = (kSlotTable + kSlots * 5 + 15) / 16;  // 21
constexpr std::size_t kSmallValueLimit = 2048;                               // longer values get blocks of their own
constexpr std::size_t kGraphicExtra = 8;                                     // graphics carry 8 more header bytes

class BlobReader {
 public:
  // `mb` may be null (no .MB file): then only values that fit their record can be read.
  BlobReader(const FileSource* mb, std::uint32_t key) : mb_(mb), key_(key) {}
  // The stored bytes of the blob field in `slot` ("" = NULL). Broken pointers: DatabaseError.
  std::string read(const FieldDef& field, std::span<const std::uint8_t> slot) const;
  // Checks a pointer without returning the value; "" when it is sound, else the problem.
  std::string check(const FieldDef& field, std::span<const std::uint8_t> slot) const;

 private:
  std::vector<std::uint8_t> read_range(std::uint64_t offset, std::size_t length) const;
  const FileSource* mb_;
  std::uint32_t key_;
};

}  // namespace tessaro::paradox
