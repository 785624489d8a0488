/*
 * Keeps fixed-size records in a chain of blocks, in key order when there are key fields, and edits
 * them in place. A place is a block number and a slot, and block number 0 means no block. insert
 * and remove change the bytes and block headers first and then tell the index tree, if there is
 * one, the old first key, the new one and the count. The old first key is therefore copied before
 * anything shifts. Records that a split or merge carries into another block collect in moved_
 * until take_moved empties it.
 */
#include "paradox/write/record_file.h"

#include <algorithm>
#include <cstring>

#include "paradox/format/corruption.h"

namespace tessaro::paradox {

RecordFile::RecordFile(BlockFile& data, IndexTreeEditor* tree, KeyOrder order)
    : data_(data), tree_(tree), order_(std::move(order)) {
  // The key length is the end of the furthest key slot: slots at offset 0 with length 4 and offset
  // 4 with length 10 give 14. It stays 0 without key fields.
  for (const auto& slot : order_.slots) key_length_ = std::max(key_length_, slot.offset + slot.length);
}

// Copies the leading key bytes of slot 0, so the result survives later changes to the block. The
// block must hold a record, and the key fields must lead the record.
std::vector<std::uint8_t> RecordFile::first_key(std::uint16_t block) {
  const auto record = data_.record(block, 0);
  return std::vector<std::uint8_t>(record.begin(), record.begin() + key_length_);
}

std::optional<RecordPlace> RecordFile::first() {
  ChainWalk chain = walk();
  std::uint16_t number = data_.header().first_block;
  // A block without records can stand in the chain, so the walk goes on until one has a record.
  while (number != 0) {
    chain.pass(data_.name(), number);
    if (data_.records(number) > 0) return RecordPlace{number, 0};
    number = data_.head(number).next;
  }
  return std::nullopt;
}

std::optional<RecordPlace> RecordFile::next(RecordPlace place, ChainWalk* walk_on) {
  if (place.slot + 1 < data_.records(place.block)) return RecordPlace{place.block, place.slot + 1};
  ChainWalk own = walk();
  // A walk made here starts afresh with this call and sees only the empty blocks skipped now; a
  // caller's walk goes on counting from one call to the next.
  ChainWalk& chain = walk_on != nullptr ? *walk_on : own;
  std::uint16_t number = data_.head(place.block).next;
  while (number != 0) {
    chain.pass(data_.name(), number);
    if (data_.records(number) > 0) return RecordPlace{number, 0};
    number = data_.head(number).next;
  }
  return std::nullopt;
}

// The block whose records the key falls among: the last block whose first record is below it.
std::uint16_t RecordFile::block_for(std::span<const std::uint8_t> key, int fields) {
  if (tree_ != nullptr && !tree_->empty()) return tree_->find_block(key, fields);
  std::uint16_t chosen = 0;
  ChainWalk chain = walk();
  std::uint16_t number = data_.header().first_block;
  while (number != 0) {
    chain.pass(data_.name(), number);
    if (data_.records(number) > 0) {
      // The first block with records is taken without a comparison, so a key below everything
      // still gets a block. With first keys 10, 20 and 30, key 20 stops at the second block and
      // yields the first; lower_bound then steps on if that block holds nothing at or above 20.
      if (chosen != 0 && compare_keys(order_, data_.record(number, 0), key, fields) >= 0) break;
      chosen = number;
    }
    number = data_.head(number).next;
  }
  return chosen != 0 ? chosen : data_.header().first_block;
}

std::optional<RecordPlace> RecordFile::lower_bound(std::span<const std::uint8_t> key, int fields) {
  const std::uint16_t number = block_for(key, fields);
  if (number == 0) return std::nullopt;
  const int count = data_.records(number);
  for (int slot = 0; slot < count; ++slot) {
    if (compare_keys(order_, data_.record(number, slot), key, fields) >= 0) return RecordPlace{number, slot};
  }
  if (count == 0) return first();
  // Every record here is below the key, so the answer is the first record further along the chain.
  return next(RecordPlace{number, count - 1});
}

// The header stores the offset of the last record instead of a count, so a new count has to be
// turned into an offset.
void RecordFile::set_count(std::uint16_t block, int count) {
  BlockHeader head = data_.head(block);
  head.last_record_offset = BlockHeader::offset_for(count, data_.record_size());
  data_.set_head(block, head);
}

// Needs room for one more record and a slot from 0 to the count. With 5 records and slot 2, three
// records move up; the ranges overlap, hence memmove.
void RecordFile::put(std::uint16_t block, int slot, std::span<const std::uint8_t> record) {
  const int count = data_.records(block);
  const std::size_t size = static_cast<std::size_t>(data_.record_size());
  auto& bytes = data_.modify(block);
  std::uint8_t* base = bytes.data() + kBlockHeaderSize;
  std::memmove(base + (slot + 1) * size, base + slot * size, (count - slot) * size);
  std::memcpy(base + slot * size, record.data(), size);
  set_count(block, count + 1);
}

// With 5 records and slot 1, three records move down and the vacated slot 4 is zeroed, so no stale
// copy of the last record stays behind.
void RecordFile::erase(std::uint16_t block, int slot) {
  const int count = data_.records(block);
  const std::size_t size = static_cast<std::size_t>(data_.record_size());
  auto& bytes = data_.modify(block);
  std::uint8_t* base = bytes.data() + kBlockHeaderSize;
  std::memmove(base + slot * size, base + (slot + 1) * size, (count - slot - 1) * size);
  std::memset(base + (count - 1) * size, 0, size);
  set_count(block, count - 1);
}

void RecordFile::note_moved(std::uint16_t block, int from_slot) {
  const int count = data_.records(block);
  for (int slot = from_slot; slot < count; ++slot) {
    const auto record = data_.record(block, slot);
    moved_.push_back(MovedRecord{std::vector<std::uint8_t>(record.begin(), record.end()), block});
  }
}

RecordPlace RecordFile::insert(std::span<const std::uint8_t> record) {
  FileHeader& h = data_.header();
  h.record_count += 1;
  const int capacity = data_.capacity();
  if (h.first_block == 0) {
    const std::uint16_t number = data_.allocate();
    data_.link_after(0, number);
    put(number, 0, record);
    if (tree_ != nullptr) tree_->insert_after(0, {}, record, number, 1);
    return RecordPlace{number, 0};
  }
  if (!keyed()) {
    const std::uint16_t last = h.last_block;
    const int count = data_.records(last);
    if (count < capacity) {
      put(last, count, record);
      return RecordPlace{last, count};
    }
    const std::uint16_t number = data_.allocate();
    data_.link_after(last, number);
    put(number, 0, record);
    return RecordPlace{number, 0};
  }
  std::uint16_t block = block_for(record, -1);
  // The tree may name no block for the key; the record then goes into the first block.
  if (block == 0) block = h.first_block;
  const int count = data_.records(block);
  int slot = 0;
  while (slot < count && compare_keys(order_, data_.record(block, slot), record) < 0) ++slot;
  if (count == 0) {
    // The kept first block of an emptied table.
    put(block, 0, record);
    if (tree_ != nullptr) tree_->insert_after(0, {}, record, block, 1);
    return RecordPlace{block, 0};
  }
  // Taken before put, because a record going into slot 0 changes the first key and the tree is
  // given both.
  const std::vector<std::uint8_t> old_first = first_key(block);
  if (count < capacity) {
    put(block, slot, record);
    if (tree_ != nullptr) tree_->update(block, old_first, first_key(block), count + 1);
    return RecordPlace{block, slot};
  }
  const std::uint16_t added = data_.allocate();
  data_.link_after(block, added);
  // The new block is already linked in, so a next of 0 on it means that the full block was the
  // last one.
  if (slot == count && (data_.head(added).next == 0 || count == 1)) {
    // After the last record of the table: a new last block. (A block of one record cannot be
    // split: a record after it starts a block of its own, too.)
    put(added, 0, record);
    if (tree_ != nullptr) tree_->insert_after(block, old_first, record, added, 1);
    return RecordPlace{added, 0};
  }
  // Split in half: the upper half moves to the new block.
  const int half = count / 2;
  {
    const std::size_t size = static_cast<std::size_t>(data_.record_size());
    const auto& from = data_.block(block);
    // Of 5 records, 2 stay and 3 move. With a single record, half is 0: it moves to the new block
    // and a smaller new record takes its place here.
    std::vector<std::uint8_t> moving(from.begin() + static_cast<std::ptrdiff_t>(kBlockHeaderSize + half * size),
                                     from.begin() + static_cast<std::ptrdiff_t>(kBlockHeaderSize + count * size));
    auto& to = data_.modify(added);
    std::copy(moving.begin(), moving.end(), to.begin() + kBlockHeaderSize);
    set_count(added, count - half);
    auto& left = data_.modify(block);
    std::memset(left.data() + kBlockHeaderSize + half * size, 0, moving.size());
    set_count(block, half);
  }
  RecordPlace place;
  // A slot equal to half means the record sorts before the moved half, so it becomes the last one
  // on the left and the new block keeps its first key.
  if (slot <= half) {
    put(block, slot, record);
    place = RecordPlace{block, slot};
    note_moved(added, 0);
  } else {
    put(added, slot - half, record);
    place = RecordPlace{added, slot - half};
    // The new record is skipped: it was in no block before, so it has not moved.
    for (int s = 0; s < data_.records(added); ++s) {
      if (s != place.slot) {
        const auto moved = data_.record(added, s);
        moved_.push_back(MovedRecord{std::vector<std::uint8_t>(moved.begin(), moved.end()), added});
      }
    }
  }
  if (tree_ != nullptr) {
    const auto left_first = first_key(block);
    // The left entry is brought up to date first, because insert_after is then given the left
    // block's current first key.
    tree_->update(block, old_first, left_first, data_.records(block));
    tree_->insert_after(block, left_first, first_key(added), added, data_.records(added));
  }
  return place;
}

void RecordFile::remove(RecordPlace place) {
  FileHeader& h = data_.header();
  const std::uint16_t block = place.block;
  // Read before erase, which may take away the very record that holds this key.
  const std::vector<std::uint8_t> old_first = keyed() ? first_key(block) : std::vector<std::uint8_t>{};
  erase(block, place.slot);
  if (h.record_count > 0) h.record_count -= 1;
  const int count = data_.records(block);
  if (count > 0) {
    if (tree_ != nullptr) tree_->update(block, old_first, first_key(block), count);
    return;
  }
  const BlockHeader head = data_.head(block);
  if (head.prev == 0 && head.next == 0) {
    // The table's last block stays, empty.
    if (tree_ != nullptr) tree_->remove(block, old_first);
    return;
  }
  if (block != 1) {
    data_.unlink(block);
    data_.release(block);
    if (tree_ != nullptr) tree_->remove(block, old_first);
    return;
  }
  // Block 1 stays: it takes in the records of its neighbour, which is freed instead.
  const std::uint16_t neighbour = head.next != 0 ? head.next : head.prev;
  // The neighbour is the following block if there is one, otherwise the one before. In the chain
  // 3, 1, 5, block 1 takes the records of 5, and 5 is freed.
  const int moving = data_.records(neighbour);
  const std::vector<std::uint8_t> neighbour_first = keyed() && moving > 0 ? first_key(neighbour)
                                                                          : std::vector<std::uint8_t>{};
  {
    const std::size_t size = static_cast<std::size_t>(data_.record_size());
    const std::vector<std::uint8_t> records(data_.block(neighbour).begin() + kBlockHeaderSize,
                                            data_.block(neighbour).begin() +
                                                static_cast<std::ptrdiff_t>(kBlockHeaderSize + moving * size));
    auto& to = data_.modify(block);
    // std::copy, not memcpy: a damaged neighbour may have no records to move.
    std::copy(records.begin(), records.end(), to.begin() + kBlockHeaderSize);
    set_count(block, moving);
  }
  data_.unlink(neighbour);
  data_.release(neighbour);
  note_moved(block, 0);
  if (tree_ != nullptr) {
    // An empty neighbour has no first key to look up, so only the entry of the emptied block goes.
    if (moving == 0) {
      tree_->remove(block, old_first);
    } else {
      // The neighbour's entry goes first, since block 1 now takes over that same first key and two
      // entries would otherwise carry it.
      tree_->remove(neighbour, neighbour_first);
      tree_->update(block, old_first, first_key(block), moving);
    }
  }
}

void RecordFile::overwrite(RecordPlace place, std::span<const std::uint8_t> record) {
  const std::vector<std::uint8_t> old_first = keyed() ? first_key(place.block) : std::vector<std::uint8_t>{};
  auto& bytes = data_.modify(place.block);
  std::memcpy(bytes.data() + kBlockHeaderSize + static_cast<std::size_t>(place.slot) * data_.record_size(),
              record.data(), data_.record_size());
  if (tree_ != nullptr && place.slot == 0) {
    const auto new_first = first_key(place.block);
    // Keys that compare as equal can still differ in their bytes, so the tree is told when the
    // bytes of the first key change.
    if (new_first != old_first) tree_->update(place.block, old_first, new_first, data_.records(place.block));
  }
}

}  // namespace tessaro::paradox
