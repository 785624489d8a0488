#pragma once
// One block-structured file (.DB, .PX, .Xnn, .Ynn...) being changed in place, inside a change
// set: its header's counts, its blocks (unscrambled while in memory), the block chain and the
// free list. Blocks that are not changed are never written.
//
// Free blocks are chained through their "next" link from the header's first free block; a free
// block is zero-filled, with no previous block and an empty record count. Header counts kept:
//   record count      records (tables, X files) or index entries of all levels (.PX/.Y)
//   blocks in use     blocks in the chain (tables, X files) or in the tree (.PX/.Y)
//   blocks in file    blocks in use + free blocks
//   first/last block  the ends of the chain
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "paradox/write/change_set.h"
#include "paradox/format/data_block.h"
#include "paradox/format/header.h"

namespace tessaro::paradox {

// Writes only the part of `bytes` that differs from what the file holds at `offset` (a range
// past the end of the file is written whole).
void write_changed_part(ChangeSet& change, int file, std::uint64_t offset, const std::vector<std::uint8_t>& bytes);

class BlockFile {
 public:
  // `key`: the scrambling key of the file's blocks (index files use their table's).
  BlockFile(ChangeSet& change, int file, std::uint32_t key);
  BlockFile(const BlockFile&) = delete;
  BlockFile& operator=(const BlockFile&) = delete;

  FileHeader& header() { return header_; }
  const FileHeader& header() const { return header_; }
  const std::string& name() const { return change_.name(file_); }
  int record_size() const { return header_.record_size; }
  int block_size() const { return header_.block_size(); }
  int capacity() const { return records_per_block(block_size(), record_size()); }
  std::uint32_t blocks_in_file() const;

  // A block's bytes (read once, then kept). DatabaseError for a number outside the file.
  const std::vector<std::uint8_t>& block(std::uint16_t number);
  // The same, to be changed: it is written when the change is flushed.
  std::vector<std::uint8_t>& modify(std::uint16_t number);
  BlockHeader head(std::uint16_t number) { return BlockHeader::decode(block(number)); }
  void set_head(std::uint16_t number, const BlockHeader& head) { head.encode(modify(number)); }
  int records(std::uint16_t number);
  std::span<const std::uint8_t> record(std::uint16_t number, int slot);

  // A zero-filled block taken from the free list, or else added at the end of the file; not yet
  // in the chain. Counts it as in use.
  std::uint16_t allocate();
  // Puts a block that is out of the chain onto the free list.
  void release(std::uint16_t number);
  // Chain links: `number` goes after `previous` (0: at the start).
  void link_after(std::uint16_t previous, std::uint16_t number);
  void unlink(std::uint16_t number);

  // Writes the changed blocks and, when anything changed, the header's counts into the change set.
  void flush();

 private:
  [[noreturn]] void links_disagree(std::uint16_t number) const;
  ChangeSet& change_;
  int file_;
  std::uint32_t key_;
  FileHeader header_;
  std::vector<std::uint8_t> header_bytes_;  // the counted part of the header, as read
  std::map<std::uint16_t, std::vector<std::uint8_t>> blocks_;
  std::map<std::uint16_t, bool> dirty_;
  std::set<std::uint16_t> allocated_;  // blocks this change took from the free list or added
};

}  // namespace tessaro::paradox
