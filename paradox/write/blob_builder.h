#pragma once
// A new .MB file built in memory (blob_file.h describes its blocks), for a table written whole.
#include <cstdint>
#include <span>
#include <vector>

#include "paradox/read/blob_file.h"

namespace tessaro::paradox {

// Block 0 of a .MB file (unscrambled), with the file's modification number.
std::vector<std::uint8_t> blob_header_block(std::uint16_t modification);

// Builds a new .MB file.
class BlobWriter {
 public:
  // Stores a value that does not fit its record; returns its pointer.
  BlobPointer add(std::span<const std::uint8_t> content, FieldType type);
  bool empty() const { return blocks_ == 1 && !used_; }
  // The file's bytes, scrambled when `key` is not 0.
  std::vector<std::uint8_t> finish(std::uint32_t key);

 private:
  std::vector<std::uint8_t> bytes_ = std::vector<std::uint8_t>(kBlobBlockSize, 0);
  std::size_t blocks_ = 1;
  bool used_ = false;
  std::uint16_t modification_ = 1;
  std::size_t small_block_ = 0;  // block number of the open type-3 block, 0 = none
  int small_slots_ = 0;
  std::size_t small_free_ = 0;  // first free 16-byte unit of it
};

}  // namespace tessaro::paradox
