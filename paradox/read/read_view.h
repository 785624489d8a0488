#pragma once
// What the cursors of one open table read from. The table (the storage's, storage/paradox_table.h)
// gives them views: the table's files as they are now, kept so while the view lives (under the
// storage's shared lock), opened again only when another change happened. A cursor keeps the
// snapshot it read, and asks for a new view before it reads more blocks.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "paradox/format/data_block.h"
#include "paradox/read/record_order.h"
#include "paradox/read/table_snapshot.h"
#include "paradox/storage.h"

namespace tessaro::paradox {

// Keeps the table's files as they are while it lives (the storage's shared lock).
class ViewHold {
 public:
  virtual ~ViewHold() = default;
};

struct ReadView {
  std::unique_ptr<ViewHold> hold;
  std::shared_ptr<const TableSnapshot> snapshot;
};

// What a cursor needs of its table.
class TableViews {
 public:
  virtual ~TableViews() = default;
  // The current files, held (a killed writer's change rolled back first).
  virtual ReadView view() const = 0;
  // All records of `snapshot`, and their order by `name` (kept while the snapshot is current).
  virtual std::shared_ptr<const LoadedRecords> loaded(const std::shared_ptr<const TableSnapshot>& snapshot) const = 0;
  virtual std::shared_ptr<const Ordering> ordering_for(std::string_view name,
                                                       const std::shared_ptr<const TableSnapshot>& snapshot) const = 0;
};

// The cursors of this storage: a change finds the record a cursor is on by its bytes and place.
class ParadoxCursor : public Cursor {
 public:
  virtual const TableViews* owner() const = 0;
  virtual std::span<const std::uint8_t> current_bytes() const = 0;
  virtual std::optional<RecordPlace> place() const = 0;
};

}  // namespace tessaro::paradox
