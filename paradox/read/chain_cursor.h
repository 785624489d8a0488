#pragma once
// The primary order of a table: along the block chain, reading runs of neighbouring blocks at
// once (read_chain) and walking them without locking again. Each move that reads makes sure the
// table has not changed since; when it has, the cursor finds its place again in the table as it
// is now (keyed tables by the current key, unkeyed ones by position) and moves from there.
// Fields are decoded when first asked for. A walk that would pass a block twice in one direction
// (next or prior links that run in a loop) ends in DatabaseError, as any other corruption does.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "paradox/read/read_view.h"

namespace tessaro::paradox {

class ChainCursor final : public ParadoxCursor {
 public:
  explicit ChainCursor(const TableViews* owner) : owner_(owner) {}

  const TableViews* owner() const override { return owner_; }
  bool first() override;
  bool last() override;
  bool next() override;
  bool prior() override;
  bool seek(std::span<const Value> key, SeekMode mode) override;
  bool at_record() const override { return state_ == State::On; }
  const Record& record() const override;
  const Value& value(int field) const override;
  std::span<const std::uint8_t> current_bytes() const override { return current_; }
  std::optional<StoredText> stored_text(int field) const override {
    if (state_ != State::On) return std::nullopt;
    return alpha_text(db(), current_bytes(), field, upper_);
  }
  void stored_texts(std::span<const int> fields, std::span<std::optional<StoredText>> out) const override {
    if (state_ == State::On) alpha_texts(db(), current_bytes(), fields, upper_, out);
    else std::fill(out.begin(), out.end(), std::nullopt);
  }
  std::optional<StoredInteger> stored_integer(int field) const override {
    if (state_ != State::On) return std::nullopt;
    return whole_number(db(), current_bytes(), field);
  }
  std::optional<RecordPlace> place() const override;

  // Positions after a change (the caller holds a view of the changed table).
  void position_on_key(const std::shared_ptr<const TableSnapshot>& snapshot, std::span<const std::uint8_t> key);
  void position_at(const std::shared_ptr<const TableSnapshot>& snapshot, RecordPlace place);
  void position_at_ordinal(const std::shared_ptr<const TableSnapshot>& snapshot, std::size_t ordinal);
  void to_end();

 private:
  enum class State { Before, On, After };
  const TableFile& db() const { return *snapshot_->db; }

  void adopt(const std::shared_ptr<const TableSnapshot>& snapshot);
  bool next_from_ahead();
  DataBlock take_forward(std::uint32_t number, bool read_ahead);
  const Value& decode_once(std::size_t field) const;
  bool needs_blob_file(std::span<const std::uint8_t> bytes) const;
  bool seek_bytes(std::span<const std::uint8_t> wanted, int fields);
  void check_nothing_skipped(const DataBlock& block, std::span<const std::uint8_t> wanted, int fields);
  bool move_from_anchor(const std::shared_ptr<const TableSnapshot>& fresh, bool forward);
  bool next_in_view();
  bool prior_in_view();
  bool enter_forward(std::uint32_t number, std::size_t ordinal, bool read_ahead = true);
  bool enter_backward(std::uint32_t number, std::size_t ordinal);
  bool enter_last();
  void set(DataBlock block, int slot, std::size_t ordinal);
  void set_slot(int slot, std::size_t ordinal);
  void ask_for_next_block() const;
  void restart_walk();
  // Off the records: before the first or after the last.
  void leave(State state);
  void pass_block(std::uint16_t number, int direction);

  const TableViews* owner_;
  std::shared_ptr<const TableSnapshot> snapshot_;
  std::vector<std::size_t> blob_fields_;
  std::optional<DataBlock> block_;
  std::deque<DataBlock> ahead_;                           // the blocks that follow block_ along the chain, read with it
  std::vector<std::vector<std::uint8_t>> spare_buffers_;  // of blocks left behind, for the next run
  std::size_t ahead_blocks_ = 4;
  const UpperHalfUtf8* upper_ = nullptr;  // of the snapshot's code page
  int slot_ = 0;
  std::span<const std::uint8_t> current_;  // block_->record(slot_), kept for the reads of each field
  std::size_t ordinal_ = 0;                // records before the current one (kept for unkeyed tables)
  State state_ = State::Before;
  // The blocks passed since the walk began (first, last, a seek, a change of direction or of the
  // table's state): more than the file holds means the links run in a loop.
  ChainWalk walk_{0};
  int walk_direction_ = 0;
  mutable Record decoded_;
  mutable std::vector<char> have_;  // which fields of decoded_ belong to the current record
};

}  // namespace tessaro::paradox
