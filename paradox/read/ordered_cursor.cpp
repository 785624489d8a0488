/*
 * Walks a table's records in an order other than the primary one, over a snapshot whose records
 * are all in memory. A position at_ runs through ordering_->positions, and each entry there is the
 * index of a record in loaded_. Calls to first, last and seek go through refresh, which adopts a
 * newer snapshot if there is one, while next and prior stay in what was loaded. Moves end in
 * move_to, which re-points current_ and makes the decoded fields stale, so that values are decoded
 * again only when asked for.
 */
#include "paradox/read/ordered_cursor.h"

#include <algorithm>

#include "common/errors.h"

namespace tessaro::paradox {

OrderedCursor::OrderedCursor(const TableViews* owner, std::string name, std::shared_ptr<const TableSnapshot> snapshot)
    : owner_(owner), name_(std::move(name)) {
  adopt(std::move(snapshot));
}

// In an empty table position 0 is already the end, so this returns false.
bool OrderedCursor::first() {
  refresh();
  return move_to(0);
}

bool OrderedCursor::last() {
  refresh();
  return move_to(static_cast<std::ptrdiff_t>(size()) - 1);
}

bool OrderedCursor::next() {
  if (at_ >= static_cast<std::ptrdiff_t>(size())) return false;
  const bool on = move_to(at_ + 1);
  // The order visits the records at random places of the file: ask the memory for the one after
  // next while this one is read.
  if (const auto ahead = static_cast<std::size_t>(at_) + 2; on && ahead < size()) {
    // at_ is the new position here, so ahead lies two further on; the prefetch goes in steps of 64
    // bytes so that a long record is asked for in full.
    const std::span<const std::uint8_t> record = loaded_->bytes(ordering_->positions[ahead]);
    for (std::size_t at = 0; at < record.size(); at += 64) __builtin_prefetch(record.data() + at);
  }
  return on;
}

bool OrderedCursor::prior() {
  if (at_ < 0) return false;
  return move_to(at_ - 1);
}

// A binary search for the first record whose leading key.size() fields are not below the key. With
// 10, 20, 20, 30 a seek for 20 lands on position 1. A seek for 25 lands on 30: Exact then returns
// false, yet the cursor stays there. The refresh must come first, since the key is encoded with
// the slots of the ordering that is searched.
bool OrderedCursor::seek(std::span<const Value> key, SeekMode mode) {
  refresh();
  const auto wanted = encode_key(ordering_->order, key, snapshot_->db->record_size(), snapshot_->def.code_page);
  const int fields = static_cast<int>(key.size());
  const auto& positions = ordering_->positions;
  const auto it = std::partition_point(positions.begin(), positions.end(), [&](std::size_t p) {
    return compare_keys(ordering_->order, loaded_->bytes(p), wanted, fields) < 0;
  });
  if (!move_to(it - positions.begin())) return false;
  if (mode == SeekMode::Exact) return compare_keys(ordering_->order, current_bytes(), wanted, fields) == 0;
  return true;
}

const Record& OrderedCursor::record() const {
  if (!at_record()) throw DatabaseError("no current record");
  for (std::size_t field = 0; field < decoded_.size(); ++field) decode_once(field);
  return decoded_;
}

const Value& OrderedCursor::value(int field) const {
  if (!at_record()) throw DatabaseError("no current record");
  if (field < 0 || static_cast<std::size_t>(field) >= decoded_.size())
    throw DatabaseError("field position out of range");
  return decode_once(static_cast<std::size_t>(field));
}

std::optional<RecordPlace> OrderedCursor::place() const {
  if (!at_record()) return std::nullopt;
  return loaded_->places[ordering_->positions[at_]];
}

// Scans from the start because the target may be given by a key this ordering is not sorted by.
// There is no refresh: the search runs in the snapshot the cursor already has.
void OrderedCursor::position_on(std::span<const std::uint8_t> target, const KeyOrder& key_order) {
  const auto& positions = ordering_->positions;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const auto bytes = loaded_->bytes(positions[i]);
    const bool same = key_order.slots.empty() ? std::ranges::equal(bytes, target)
                                              : compare_keys(key_order, bytes, target) == 0;
    if (same) {
      move_to(static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
  move_to(static_cast<std::ptrdiff_t>(size()));
}

// The positions are indexes into loaded_, so both must come from the same snapshot. at_ keeps its
// number, which may now mean another record or lie past the end; keep_current therefore has to run
// last, or current_ would still point into the old records.
void OrderedCursor::adopt(std::shared_ptr<const TableSnapshot> snapshot) {
  snapshot_ = std::move(snapshot);
  loaded_ = owner_->loaded(snapshot_);
  ordering_ = owner_->ordering_for(name_, snapshot_);
  upper_ = &snapshot_->db->text_forms();
  decoded_.assign(snapshot_->db->slots().size(), Value{});
  have_.assign(decoded_.size(), 0);
  keep_current();
}

void OrderedCursor::keep_current() {
  current_ = at_record() ? loaded_->bytes(ordering_->positions[static_cast<std::size_t>(at_)])
                         : std::span<const std::uint8_t>();
}

// Fields are decoded when first asked for; blob values from a .MB on disk were read with the
// records.
const Value& OrderedCursor::decode_once(std::size_t field) const {
  if (!have_[field]) {
    // The record's index in load order, not at_: blob_values is laid out in load order,
    // blob_fields.size() values per record. With two blob fields, the second one of record 3 is at
    // 3 * 2 + 1 = 7.
    const std::size_t record = ordering_->positions[at_];
    const auto& blobs = loaded_->blob_fields;
    const auto blob = loaded_->blob_values.empty() ? blobs.end() : std::find(blobs.begin(), blobs.end(), field);
    if (blob == blobs.end()) {
      decoded_[field] = snapshot_->db->decode_field(loaded_->bytes(record), field);
    } else {
      decoded_[field] = loaded_->blob_values[record * blobs.size() + static_cast<std::size_t>(blob - blobs.begin())];
    }
    have_[field] = 1;
  }
  return decoded_[field];
}

// The view, and with it the hold on the files, lives until adopt has returned, so the records are
// loaded from files that stay as they are.
void OrderedCursor::refresh() {
  ReadView view = owner_->view();
  if (view.snapshot != snapshot_) adopt(view.snapshot);
}

bool OrderedCursor::move_to(std::ptrdiff_t at) {
  // Every move looks whether the records read so far were whole (a mapped file can lose bytes).
  if (loaded_->blocks.lost()) snapshot_->db->check_mapping();
  // -1 is before the first record and size() after the last, so next from -1 gives the first
  // record and prior from the end gives the last.
  at_ = std::clamp<std::ptrdiff_t>(at, -1, static_cast<std::ptrdiff_t>(size()));
  keep_current();
  std::fill(have_.begin(), have_.end(), 0);
  return at_record();
}

}  // namespace tessaro::paradox
