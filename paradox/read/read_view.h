#pragma once
// What the cursors of one open table read from. The table (the storage's, storage/paradox_table.h)
// gives them views: the table's files as they are now, kept so while the view lives (under the
// storage's shared lock), opened again only when another change happened. A cursor keeps the
// snapshot it read, and asks for a new view before it reads more blocks.
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "paradox/format/data_block.h"
#include "paradox/format/field_codec.h"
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

 protected:
  // An Alpha field of `record` in place: its bytes up to the first NUL, in the table's code page
  // (whose UTF-8 forms `upper` gives); nullopt for any other field.
  static std::optional<StoredText> alpha_text(const TableFile& db, std::span<const std::uint8_t> record, int field,
                                              const UpperHalfUtf8* upper) {
    if (field < 0 || static_cast<std::size_t>(field) >= db.slots().size()) return std::nullopt;
    return alpha_text(db.slots()[static_cast<std::size_t>(field)], record, upper);
  }
  // The same for several fields at once.
  static void alpha_texts(const TableFile& db, std::span<const std::uint8_t> record, std::span<const int> fields,
                          const UpperHalfUtf8* upper, std::span<std::optional<StoredText>> out) {
    const std::vector<FieldSlot>& slots = db.slots();
    for (std::size_t i = 0; i < fields.size() && i < out.size(); ++i) {
      const int field = fields[i];
      if (field < 0 || static_cast<std::size_t>(field) >= slots.size()) {
        out[i] = std::nullopt;
      } else {
        out[i] = alpha_text(slots[static_cast<std::size_t>(field)], record, upper);
      }
    }
  }
  static std::optional<StoredText> alpha_text(const FieldSlot& slot, std::span<const std::uint8_t> record,
                                              const UpperHalfUtf8* upper) {
    if (slot.def.type != FieldType::Alpha) return std::nullopt;
    const char* bytes = reinterpret_cast<const char*>(record.data()) + slot.offset;
    const auto length = static_cast<std::size_t>(slot.length);
    const void* nul = std::memchr(bytes, 0, length);
    const std::size_t used = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - bytes) : length;
    return StoredText{std::string_view(bytes, used), upper};
  }
  // A whole-number or Logical field of `record` in place; nullopt for any other field.
  static std::optional<StoredInteger> whole_number(const TableFile& db, std::span<const std::uint8_t> record,
                                                   int field) {
    if (field < 0 || static_cast<std::size_t>(field) >= db.slots().size()) return std::nullopt;
    const FieldSlot& slot = db.slots()[static_cast<std::size_t>(field)];
    if (!holds_whole_number(slot.def.type)) return std::nullopt;
    const std::optional<std::int64_t> number =
        decode_whole_number(slot.def.type, record.subspan(static_cast<std::size_t>(slot.offset),
                                                          static_cast<std::size_t>(slot.length)));
    if (!number) return StoredInteger{};
    return StoredInteger{false, *number};
  }
};

}  // namespace tessaro::paradox
