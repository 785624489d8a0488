#include "paradox/write/block_file.h"

#include <algorithm>
#include <ctime>

#include "common/errors.h"
#include "common/byte_order.h"
#include "paradox/format/corruption.h"
#include "paradox/format/encryption.h"

namespace tessaro::paradox {
namespace {

// The header fields a change in place updates (header.h), written into the header as read.
void patch_counts(std::vector<std::uint8_t>& bytes, const FileHeader& h) {
  std::span<std::uint8_t> b(bytes);
  put_u32(b, 0x06, h.record_count);
  put_u16(b, 0x0A, h.blocks_in_use);
  put_u16(b, 0x0C, h.file_blocks);
  put_u16(b, 0x0E, h.first_block);
  put_u16(b, 0x10, h.last_block);
  put_u16(b, 0x1E, h.index_root);
  b[0x20] = h.index_levels;
  put_u32(b, 0x49, h.autoinc);
  put_u16(b, 0x4D, h.first_free_block);
  if (h.has_data_header() && bytes.size() >= kDataHeaderEnd) put_u32(b, 0x60, h.update_time);
}

}  // namespace

BlockFile::BlockFile(ChangeSet& change, int file, std::uint32_t key) : change_(change), file_(file) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min<std::uint64_t>(change.size(file), 0x800)));
  bytes.resize(change.read(file, 0, bytes));
  if (bytes.size() >= 4) {
    const std::size_t header_size = get_u16(bytes, 2);
    if (header_size > bytes.size()) {
      bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(change.size(file), header_size)));
      bytes.resize(change.read(file, 0, bytes));
    }
  }
  header_ = decode_header(bytes, change.name(file));
  key_ = key != 0 ? key : header_.key;
  const std::size_t counted = header_.has_data_header() ? kDataHeaderEnd : kFixedHeaderSize;
  header_bytes_.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(counted, bytes.size())));
}

std::uint32_t BlockFile::blocks_in_file() const {
  const std::uint64_t size = change_.size(file_);
  std::uint32_t count = 0;
  if (size > header_.header_size) {
    count = static_cast<std::uint32_t>((size - header_.header_size + block_size() - 1) / block_size());
  }
  if (!blocks_.empty()) count = std::max<std::uint32_t>(count, blocks_.rbegin()->first);
  return count;
}

const std::vector<std::uint8_t>& BlockFile::block(std::uint16_t number) {
  if (const auto it = blocks_.find(number); it != blocks_.end()) return it->second;
  if (number == 0 || number > blocks_in_file()) {
    throw_corrupt(FilePlace{name(), number, -1},
                  "block number outside the file (the file has " + std::to_string(blocks_in_file()) + " blocks)");
  }
  std::vector<std::uint8_t> bytes(block_size(), 0);
  change_.read(file_, header_.header_size + static_cast<std::uint64_t>(number - 1) * block_size(), bytes);
  if (key_ != 0) unscramble_block(bytes, key_, number);
  return blocks_.emplace(number, std::move(bytes)).first->second;
}

std::vector<std::uint8_t>& BlockFile::modify(std::uint16_t number) {
  block(number);
  dirty_[number] = true;
  return blocks_[number];
}

int BlockFile::records(std::uint16_t number) {
  const int count = head(number).record_count(record_size());
  if (count < 0 || count > capacity()) {
    throw_corrupt(FilePlace{name(), number, -1}, "invalid record count in the block");
  }
  return count;
}

std::span<const std::uint8_t> BlockFile::record(std::uint16_t number, int slot) {
  return std::span<const std::uint8_t>(block(number))
      .subspan(kBlockHeaderSize + static_cast<std::size_t>(slot) * record_size(), record_size());
}

std::uint16_t BlockFile::allocate() {
  std::uint16_t number = header_.first_free_block;
  if (number != 0) {
    // A free block holds no records; the free list of a damaged file may name a block outside it,
    // one that holds records or one this change took already (a list that loops), which must not
    // be overwritten.
    if (number > blocks_in_file()) {
      throw_corrupt(FilePlace{name(), -1, 0x4D},
                    "the free list names block " + std::to_string(number) + " outside the file");
    }
    const BlockHeader free = head(number);
    if (free.record_count(record_size()) != 0 || allocated_.count(number) != 0) {
      throw_corrupt(FilePlace{name(), number, -1}, "the free list names a block that is in use");
    }
    header_.first_free_block = free.next;
  } else {
    const std::uint32_t next = blocks_in_file() + 1;
    if (next > 0xFFFF) throw DatabaseError(name() + ": the file has no room for another block");
    number = static_cast<std::uint16_t>(next);
    blocks_.emplace(number, std::vector<std::uint8_t>(block_size(), 0));
  }
  auto& bytes = modify(number);
  std::fill(bytes.begin(), bytes.end(), 0);
  BlockHeader{0, 0, BlockHeader::offset_for(0, record_size())}.encode(bytes);
  header_.blocks_in_use += 1;
  allocated_.insert(number);
  return number;
}

void BlockFile::release(std::uint16_t number) {
  allocated_.erase(number);
  auto& bytes = modify(number);
  std::fill(bytes.begin(), bytes.end(), 0);
  BlockHeader{header_.first_free_block, 0, BlockHeader::offset_for(0, record_size())}.encode(bytes);
  header_.first_free_block = number;
  if (header_.blocks_in_use > 0) header_.blocks_in_use -= 1;
}

// A change relinks only blocks whose neighbours link back to them: links that disagree are
// corruption, and relinking them would lose or duplicate blocks.
void BlockFile::links_disagree(std::uint16_t number) const {
  throw_corrupt(FilePlace{name(), number, -1}, "the block chain's next and previous links disagree");
}

void BlockFile::link_after(std::uint16_t previous, std::uint16_t number) {
  BlockHeader mine = head(number);
  std::uint16_t next = 0;
  if (previous == 0) {
    next = header_.first_block;
    header_.first_block = number;
  } else {
    BlockHeader before = head(previous);
    next = before.next;
    before.next = number;
    set_head(previous, before);
  }
  if (next != 0) {
    BlockHeader after = head(next);
    if (after.prev != previous || next == number) links_disagree(next);
    after.prev = number;
    set_head(next, after);
  } else {
    header_.last_block = number;
  }
  mine.prev = previous;
  mine.next = next;
  set_head(number, mine);
}

void BlockFile::unlink(std::uint16_t number) {
  BlockHeader mine = head(number);
  if (mine.prev == number || mine.next == number) links_disagree(number);
  if (mine.prev != 0) {
    BlockHeader before = head(mine.prev);
    if (before.next != number) links_disagree(mine.prev);
    before.next = mine.next;
    set_head(mine.prev, before);
  } else {
    header_.first_block = mine.next;
  }
  if (mine.next != 0) {
    BlockHeader after = head(mine.next);
    if (after.prev != number) links_disagree(mine.next);
    after.prev = mine.prev;
    set_head(mine.next, after);
  } else {
    header_.last_block = mine.prev;
  }
  mine.next = mine.prev = 0;
  set_head(number, mine);
}

// Writes only the part of `bytes` that differs from what is at `offset` now (a block added at
// the end of the file is written whole).
void write_changed_part(ChangeSet& change, int file, std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> current(bytes.size(), 0);
  if (change.read(file, offset, current) < bytes.size()) {
    change.write(file, offset, bytes);
    return;
  }
  std::size_t first = 0;
  while (first < bytes.size() && bytes[first] == current[first]) ++first;
  if (first == bytes.size()) return;
  std::size_t end = bytes.size();
  while (bytes[end - 1] == current[end - 1]) --end;
  change.write(file, offset + first,
               std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(first),
                                         bytes.begin() + static_cast<std::ptrdiff_t>(end)));
}

void BlockFile::flush() {
  header_.file_blocks = static_cast<std::uint16_t>(blocks_in_file());
  for (const auto& [number, is_dirty] : dirty_) {
    if (!is_dirty) continue;
    std::vector<std::uint8_t> bytes = blocks_[number];
    if (key_ != 0) scramble_block(bytes, key_, number);
    write_changed_part(change_, file_, header_.header_size + static_cast<std::uint64_t>(number - 1) * block_size(),
                       bytes);
  }
  std::vector<std::uint8_t> patched = header_bytes_;
  patch_counts(patched, header_);
  if (patched != header_bytes_ || !dirty_.empty()) {
    if (header_.has_data_header()) {
      header_.update_time = static_cast<std::uint32_t>(std::time(nullptr));
      patch_counts(patched, header_);
    }
    write_changed_part(change_, file_, 0, patched);
    header_bytes_ = patched;
  }
  dirty_.clear();
}

}  // namespace tessaro::paradox
