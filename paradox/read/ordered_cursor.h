#pragma once
// Any order but the primary one: over all records of a snapshot, loaded at once under the lock
// (LoadedRecords) and sorted by a secondary index or a field (Ordering). first, last and seek
// start from the table as it is now; next and prior go on in what was loaded.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "paradox/read/read_view.h"

namespace tessaro::paradox {

class OrderedCursor final : public ParadoxCursor {
 public:
  OrderedCursor(const TableViews* owner, std::string name, std::shared_ptr<const TableSnapshot> snapshot);

  const TableViews* owner() const override { return owner_; }
  bool first() override;
  bool last() override;
  bool next() override;
  bool prior() override;
  bool seek(std::span<const Value> key, SeekMode mode) override;
  bool at_record() const override { return at_ >= 0 && at_ < static_cast<std::ptrdiff_t>(size()); }
  const Record& record() const override;
  const Value& value(int field) const override;
  std::span<const std::uint8_t> current_bytes() const override { return current_; }
  std::optional<StoredText> stored_text(int field) const override {
    if (!at_record()) return std::nullopt;
    return alpha_text(*snapshot_->db, current_bytes(), field, upper_);
  }
  void stored_texts(std::span<const int> fields, std::span<std::optional<StoredText>> out) const override {
    if (at_record()) alpha_texts(*snapshot_->db, current_bytes(), fields, upper_, out);
    else std::fill(out.begin(), out.end(), std::nullopt);
  }
  std::optional<StoredInteger> stored_integer(int field) const override {
    if (!at_record()) return std::nullopt;
    return whole_number(*snapshot_->db, current_bytes(), field);
  }
  std::optional<RecordPlace> place() const override;

  // On the first record that is `bytes`: by key in keyed tables (`key_order` not empty), by all
  // its bytes otherwise; at the end when there is none.
  void position_on(std::span<const std::uint8_t> bytes, const KeyOrder& key_order);
  void to_end() { move_to(static_cast<std::ptrdiff_t>(size())); }

 private:
  void adopt(std::shared_ptr<const TableSnapshot> snapshot);
  const Value& decode_once(std::size_t field) const;
  void refresh();
  std::size_t size() const { return ordering_->positions.size(); }
  bool move_to(std::ptrdiff_t at);
  void keep_current();

  const TableViews* owner_;
  std::string name_;
  std::shared_ptr<const TableSnapshot> snapshot_;
  std::shared_ptr<const LoadedRecords> loaded_;
  std::shared_ptr<const Ordering> ordering_;
  const UpperHalfUtf8* upper_ = nullptr;  // of the snapshot's code page
  std::ptrdiff_t at_ = -1;
  std::span<const std::uint8_t> current_;  // the record at at_, kept for the reads of each field
  mutable Record decoded_;
  mutable std::vector<char> have_;  // which fields of decoded_ belong to the current record
};

}  // namespace tessaro::paradox
