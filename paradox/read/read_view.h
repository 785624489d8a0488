#pragma once
// What the cursors of one open table read from. The table (the storage's, storage/paradox_table.h)
// gives them views: the table's files as they are now, kept so while the view lives (under the
// storage's shared lock), opened again only when another change happened. A cursor keeps the
// snapshot it read, and asks for a new view before it reads more blocks.
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <endian.h>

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
    const InPlaceField* place = in_place(db, record, field);
    if (place == nullptr || place->kind != InPlaceField::Kind::Alpha) return std::nullopt;
    return text_at(record.data() + place->offset, place->length, upper);
  }
  // The same for several fields at once.
  static void alpha_texts(const TableFile& db, std::span<const std::uint8_t> record, std::span<const int> fields,
                          const UpperHalfUtf8* upper, std::span<std::optional<StoredText>> out) {
    for (std::size_t i = 0; i < fields.size() && i < out.size(); ++i) out[i] = alpha_text(db, record, fields[i], upper);
  }
  // A whole-number or Logical field of `record` in place; nullopt for any other field.
  static std::optional<StoredInteger> whole_number(const TableFile& db, std::span<const std::uint8_t> record,
                                                   int field) {
    const InPlaceField* place = in_place(db, record, field);
    if (place == nullptr || place->kind == InPlaceField::Kind::None || place->kind == InPlaceField::Kind::Alpha)
      return std::nullopt;
    const std::optional<std::int64_t> number =
        decode_whole_number(record.data() + place->offset, place->length, place->kind == InPlaceField::Kind::Logical);
    if (!number) return StoredInteger{};
    return StoredInteger{false, *number};
  }

 private:
  static const InPlaceField* in_place(const TableFile& db, std::span<const std::uint8_t> record, int field) {
    const std::vector<InPlaceField>& fields = db.in_place_fields();
    if (field < 0 || static_cast<std::size_t>(field) >= fields.size()) return nullptr;
    const InPlaceField& place = fields[static_cast<std::size_t>(field)];
    return place.offset + place.length <= record.size() ? &place : nullptr;
  }
  // The text of `length` bytes at `bytes` up to the first NUL: eight bytes are looked at together
  // while the field has them (a zero byte among them found by the borrow it causes).
  static StoredText text_at(const std::uint8_t* bytes, std::size_t length, const UpperHalfUtf8* upper) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    std::size_t used = 0;
    for (; length - used >= 8; used += 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes + used, 8);
      word = le64toh(word);
      if (const std::uint64_t zeros = (word - kOnes) & ~word & kHighs)
        return StoredText{text_view(bytes, used + static_cast<std::size_t>(std::countr_zero(zeros)) / 8), upper};
    }
    while (used < length && bytes[used] != 0) ++used;
    return StoredText{text_view(bytes, used), upper};
  }
  static std::string_view text_view(const std::uint8_t* bytes, std::size_t length) {
    return {reinterpret_cast<const char*>(bytes), length};
  }
};

}  // namespace tessaro::paradox
