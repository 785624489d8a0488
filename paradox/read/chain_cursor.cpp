#include "paradox/read/chain_cursor.h"

#include <algorithm>

#include "common/errors.h"
#include "paradox/format/field_codec.h"

namespace tessaro::paradox {
namespace {

// The blob value lies wholly in the record (nothing of it in the .MB).
bool blob_in_record(std::span<const std::uint8_t> bytes, const FieldSlot& slot) {
  const auto field = bytes.subspan(slot.offset, slot.length);
  return decode_blob_pointer(field).length <= field.size() - kBlobPointerSize;
}

}  // namespace

bool ChainCursor::first() {
  ReadView view = owner_->view();
  adopt(view.snapshot);
  restart_walk();
  return enter_forward(db().header().first_block, 0);
}

bool ChainCursor::last() {
  ReadView view = owner_->view();
  adopt(view.snapshot);
  restart_walk();
  return enter_last();
}

bool ChainCursor::next() {
  if (state_ == State::Before) return first();
  if (state_ == State::After) return false;
  if (slot_ + 1 < block_->records && !needs_blob_file(block_->record(slot_ + 1))) {
    set_slot(slot_ + 1, ordinal_ + 1);
    return true;
  }
  if (slot_ + 1 >= block_->records && next_from_ahead()) return true;
  ReadView view = owner_->view();
  if (view.snapshot != snapshot_) return move_from_anchor(view.snapshot, true);
  if (slot_ + 1 < block_->records) {
    set_slot(slot_ + 1, ordinal_ + 1);
    return true;
  }
  return enter_forward(block_->head.next, ordinal_ + 1);
}

bool ChainCursor::prior() {
  if (state_ == State::After) return last();
  if (state_ == State::Before) return false;
  if (slot_ > 0 && !needs_blob_file(block_->record(slot_ - 1))) {
    set_slot(slot_ - 1, ordinal_ - 1);
    return true;
  }
  ReadView view = owner_->view();
  if (view.snapshot != snapshot_) return move_from_anchor(view.snapshot, false);
  if (slot_ > 0) {
    set_slot(slot_ - 1, ordinal_ - 1);
    return true;
  }
  return enter_backward(block_->head.prev, ordinal_ - 1);
}

bool ChainCursor::seek(std::span<const Value> key, SeekMode mode) {
  ReadView view = owner_->view();
  adopt(view.snapshot);
  restart_walk();
  const KeyOrder& order = db().key_order();
  if (order.slots.empty()) throw DatabaseError(db().name() + ": the table has no primary key");
  const auto wanted = encode_key(order, key, db().record_size(), db().header().code_page);
  const int fields = static_cast<int>(key.size());
  if (!seek_bytes(wanted, fields)) return false;
  if (mode == SeekMode::Exact) return compare_keys(order, current_bytes(), wanted, fields) == 0;
  return true;
}

const Record& ChainCursor::record() const {
  if (state_ != State::On) throw DatabaseError("no current record");
  for (std::size_t field = 0; field < decoded_.size(); ++field) decode_once(field);
  return decoded_;
}

const Value& ChainCursor::value(int field) const {
  if (state_ != State::On) throw DatabaseError("no current record");
  if (field < 0 || static_cast<std::size_t>(field) >= decoded_.size())
    throw DatabaseError("field position out of range");
  return decode_once(static_cast<std::size_t>(field));
}

std::optional<RecordPlace> ChainCursor::place() const {
  if (state_ != State::On) return std::nullopt;
  return RecordPlace{block_->number, slot_};
}

void ChainCursor::position_on_key(const std::shared_ptr<const TableSnapshot>& snapshot,
                                  std::span<const std::uint8_t> key) {
  adopt(snapshot);
  seek_bytes(key, -1);
}

void ChainCursor::position_at(const std::shared_ptr<const TableSnapshot>& snapshot, RecordPlace place) {
  adopt(snapshot);
  std::size_t ordinal = 0;
  for (const auto number : db().chain()) {
    if (number == place.block) break;
    ordinal += static_cast<std::size_t>(std::max(0, db().read_block(number).records));
  }
  DataBlock block = db().read_block(place.block);
  if (place.slot >= block.records) throw DatabaseError(db().name() + ": the written record is not where it was put");
  set(std::move(block), place.slot, ordinal + static_cast<std::size_t>(place.slot));
}

void ChainCursor::position_at_ordinal(const std::shared_ptr<const TableSnapshot>& snapshot, std::size_t ordinal) {
  adopt(snapshot);
  std::size_t before = 0;
  for (const auto number : db().chain()) {
    DataBlock block = db().read_block(number);
    if (ordinal < before + static_cast<std::size_t>(block.records)) {
      const int slot = static_cast<int>(ordinal - before);
      set(std::move(block), slot, ordinal);
      return;
    }
    before += static_cast<std::size_t>(block.records);
  }
  to_end();
}

void ChainCursor::to_end() { leave(State::After); }

void ChainCursor::leave(State state) {
  state_ = state;
  block_.reset();
  current_ = {};
}

void ChainCursor::adopt(const std::shared_ptr<const TableSnapshot>& snapshot) {
  if (snapshot_ == snapshot) return;
  snapshot_ = snapshot;
  restart_walk();
  ahead_.clear();
  blob_fields_.clear();
  for (std::size_t i = 0; i < db().slots().size(); ++i) {
    const auto& slot = db().slots()[i];
    if (!is_blob_type(slot.def.type)) continue;
    blob_fields_.push_back(i);
  }
  upper_ = &db().text_forms();
  decoded_.assign(db().slots().size(), Value{});
  have_.assign(db().slots().size(), 0);
}

// The next record lies in a block read ahead along the chain and needs nothing from the .MB:
// moves there without locking (the blocks were read together with the current one).
bool ChainCursor::next_from_ahead() {
  std::uint32_t number = block_->head.next;
  std::size_t i = 0;
  while (i < ahead_.size() && number != 0 && ahead_[i].number == number && ahead_[i].records == 0) {
    number = ahead_[i].head.next;
    ++i;
  }
  if (i >= ahead_.size() || number == 0 || ahead_[i].number != number) return false;
  if (needs_blob_file(ahead_[i].record(0))) return false;
  for (std::size_t passed = 0; passed <= i; ++passed) pass_block(ahead_[passed].number, +1);
  DataBlock block = std::move(ahead_[i]);
  for (std::size_t dropped = 0; dropped <= i; ++dropped) ahead_.pop_front();
  set(std::move(block), 0, ordinal_ + 1);
  ask_for_next_block();
  return true;
}

// Block `number` of the chain walked forward: from what was read ahead, else read now with
// the blocks that follow it (more each time, up to kReadAheadBytes).
DataBlock ChainCursor::take_forward(std::uint32_t number, bool read_ahead) {
  if (ahead_.empty() || ahead_.front().number != number) {
    if (!read_ahead) return db().read_block(number);
    auto blocks = db().read_chain(number, std::min(ahead_blocks_, db().blocks_per_read()), &spare_buffers_);
    ahead_blocks_ = std::min(ahead_blocks_ * 2, db().blocks_per_read());
    ahead_.assign(std::make_move_iterator(blocks.begin()), std::make_move_iterator(blocks.end()));
  }
  DataBlock block = std::move(ahead_.front());
  ahead_.pop_front();
  return block;
}

const Value& ChainCursor::decode_once(std::size_t field) const {
  if (!have_[field]) {
    decoded_[field] = db().decode_field(current_bytes(), field);
    have_[field] = 1;
  }
  return decoded_[field];
}

// A record whose value lies partly in the .MB can only be decoded under the lock (unless the
// .MB was read whole with the table's state).
bool ChainCursor::needs_blob_file(std::span<const std::uint8_t> bytes) const {
  if (snapshot_->blobs_in_memory) return false;
  for (const std::size_t field : blob_fields_) {
    if (!blob_in_record(bytes, db().slots()[field])) return true;
  }
  return false;
}

// The first record whose leading fields are >= key (false at the end).
bool ChainCursor::seek_bytes(std::span<const std::uint8_t> wanted, int fields) {
  const KeyOrder& order = db().key_order();
  std::uint32_t number = 0;
  if (snapshot_->px) {
    number = snapshot_->px->find_block(wanted, fields);
  } else {
    for (const auto candidate : db().chain()) {
      const DataBlock block = db().read_block(candidate);
      if (block.records == 0) continue;
      if (number != 0 && compare_keys(order, block.record(0), wanted, fields) >= 0) break;
      number = candidate;
    }
  }
  if (number == 0) {
    to_end();
    return false;
  }
  DataBlock block = db().read_block(number);
  int slot = 0;
  while (slot < block.records && compare_keys(order, block.record(slot), wanted, fields) < 0) ++slot;
  if (snapshot_->px && slot == 0 && slot < block.records) check_nothing_skipped(block, wanted, fields);
  if (slot < block.records) {
    set(std::move(block), slot, 0);
    return true;
  }
  // The key lies at the start of a following block: a search reads just that one.
  return enter_forward(block.head.next, 0, false);
}

// A search through the .PX found its first record at the start of `block`: the record before it
// along the chain must be below the key. An index entry that names a later block than the one the
// key lies in (an entry stale or out of place) would skip records, and a list would come back
// short without a word: that is damage.
void ChainCursor::check_nothing_skipped(const DataBlock& block, std::span<const std::uint8_t> wanted, int fields) {
  if (block.head.prev == 0) return;
  const DataBlock before = db().read_block(block.head.prev);
  if (before.records == 0 || compare_keys(db().key_order(), before.record(before.records - 1), wanted, fields) < 0)
    return;
  throw_corrupt(FilePlace{snapshot_->px->file().name(), -1, -1},
                "a search led to block " + std::to_string(block.number) + " of " + db().name() +
                    ", past records of block " + std::to_string(block.head.prev) +
                    " that it was looking for (the index does not match the table)");
}

// The move of next() or prior() in a table that changed since the current record was read.
bool ChainCursor::move_from_anchor(const std::shared_ptr<const TableSnapshot>& fresh, bool forward) {
  const std::vector<std::uint8_t> anchor(current_bytes().begin(), current_bytes().end());
  const std::size_t ordinal = ordinal_;
  adopt(fresh);
  const KeyOrder& order = db().key_order();
  if (order.slots.empty()) {
    if (!forward && ordinal == 0) {
      leave(State::Before);
      return false;
    }
    position_at_ordinal(fresh, forward ? ordinal + 1 : ordinal - 1);
    return state_ == State::On;
  }
  const bool found = seek_bytes(anchor, -1);
  if (forward) {
    if (found && compare_keys(order, current_bytes(), anchor) == 0) return next_in_view();
    return found;
  }
  if (!found) return enter_last();
  return prior_in_view();
}

bool ChainCursor::next_in_view() {
  if (slot_ + 1 < block_->records) {
    set_slot(slot_ + 1, ordinal_ + 1);
    return true;
  }
  return enter_forward(block_->head.next, ordinal_ + 1);
}

bool ChainCursor::prior_in_view() {
  if (slot_ > 0) {
    set_slot(slot_ - 1, ordinal_ - 1);
    return true;
  }
  return enter_backward(block_->head.prev, ordinal_ - 1);
}

bool ChainCursor::enter_forward(std::uint32_t number, std::size_t ordinal, bool read_ahead) {
  while (number != 0) {
    pass_block(static_cast<std::uint16_t>(number), +1);
    DataBlock block = take_forward(number, read_ahead);
    if (block.records > 0) {
      set(std::move(block), 0, ordinal);
      if (read_ahead) ask_for_next_block();  // a seek reads one block, no walk follows it
      return true;
    }
    number = block.head.next;
  }
  to_end();
  return false;
}

bool ChainCursor::enter_backward(std::uint32_t number, std::size_t ordinal) {
  while (number != 0) {
    pass_block(static_cast<std::uint16_t>(number), -1);
    DataBlock block = db().read_block(number);
    if (block.records > 0) {
      const int last = block.records - 1;
      set(std::move(block), last, ordinal);
      return true;
    }
    number = block.head.prev;
  }
  leave(State::Before);
  return false;
}

bool ChainCursor::enter_last() {
  const std::size_t total = db().header().record_count;
  const bool found = enter_backward(db().header().last_block, total > 0 ? total - 1 : 0);
  if (!found) to_end();
  return found;
}

void ChainCursor::restart_walk() {
  walk_ = ChainWalk(db().blocks_in_file());
  walk_direction_ = 0;
}

void ChainCursor::pass_block(std::uint16_t number, int direction) {
  if (direction != walk_direction_) {
    walk_.restart();
    walk_direction_ = direction;
  }
  walk_.pass(db().name(), number);
}

void ChainCursor::set(DataBlock block, int slot, std::size_t ordinal) {
  if (block_ && spare_buffers_.size() < db().blocks_per_read()) spare_buffers_.push_back(std::move(block_->bytes));
  block_ = std::move(block);
  state_ = State::On;
  set_slot(slot, ordinal);
}

// A walk forward reads the block after the current one next: ask the memory for it now, so that
// it arrives while this block's records are read. Without this a walk of a large mapped table
// waited for each record in turn (they come from the page cache, not from the processor's caches).
void ChainCursor::ask_for_next_block() const {
  if (ahead_.empty()) return;
  const std::span<const std::uint8_t> next = ahead_.front().data();
  for (std::size_t at = 0; at < next.size(); at += 64) __builtin_prefetch(next.data() + at);
}

// Fields are decoded from the block's bytes when first asked for. Blob values from a .MB on
// disk are read at once, while the lock that keeps it as it is may be held.
void ChainCursor::set_slot(int slot, std::size_t ordinal) {
  // Every move looks whether the records read so far were whole (a mapped file can lose bytes).
  if (block_->mapping.lost()) db().check_mapping();
  slot_ = slot;
  current_ = block_->record(slot);
  ordinal_ = ordinal;
  std::fill(have_.begin(), have_.end(), 0);
  if (!snapshot_->blobs_in_memory) {
    for (const std::size_t field : blob_fields_) decode_once(field);
  }
}

}  // namespace tessaro::paradox
