#include "paradox/read/record_order.h"

#include <algorithm>
#include <numeric>
#include <string>

#include "common/errors.h"
#include "common/text.h"
#include "paradox/format/field_codec.h"

namespace tessaro::paradox {

LoadedRecords load_records(const TableFile& db, bool read_blobs) {
  LoadedRecords loaded;
  loaded.record_size = static_cast<std::size_t>(db.record_size());
  for (std::size_t i = 0; i < db.slots().size(); ++i) {
    if (is_blob_type(db.slots()[i].def.type)) loaded.blob_fields.push_back(i);
  }
  // One read for the whole file instead of one per run of blocks: the records are used where
  // they lie, so an order over a large table copies nothing but the file itself.
  loaded.blocks = db.read_block_area();
  const std::size_t block_size = db.header().block_size();
  // As many records as the header counts, but never more than the blocks can hold.
  const std::size_t most = std::size_t{db.blocks_in_file()} * ((block_size - kBlockHeaderSize) / loaded.record_size);
  const std::size_t expected = std::min<std::size_t>(db.header().record_count, most);
  loaded.offsets.reserve(expected);
  loaded.places.reserve(expected);
  std::vector<bool> passed(std::size_t{db.blocks_in_file()} + 1, false);
  std::uint32_t number = db.header().first_block;
  while (number != 0) {
    // Each block names the next only in its header, so the walk would wait for one header after
    // the other; chains mostly run in the file's order: the block a few on is asked for now.
    constexpr std::size_t kAhead = 4;
    if (const std::size_t ahead = (number - 1 + kAhead) * block_size; ahead < loaded.blocks.blocks.size())
      __builtin_prefetch(loaded.blocks.blocks.data() + ahead);
    if (number <= db.blocks_in_file() && passed[number])
      throw_corrupt(FilePlace{db.name(), static_cast<std::int64_t>(number), -1}, "the block chain runs in a loop");
    int records = 0;
    const BlockHeader head = db.open_block_in_area(loaded.blocks, number, records);
    passed[number] = true;
    const std::size_t start = static_cast<std::size_t>(number - 1) * block_size + kBlockHeaderSize;
    for (int r = 0; r < records; ++r) {
      const std::size_t offset = start + static_cast<std::size_t>(r) * loaded.record_size;
      loaded.offsets.push_back(offset);
      loaded.places.push_back(RecordPlace{static_cast<std::uint16_t>(number), r});
      if (read_blobs) {
        for (const std::size_t field : loaded.blob_fields)
          loaded.blob_values.push_back(db.decode_field(loaded.bytes(loaded.offsets.size() - 1), field));
      }
    }
    number = head.next;
  }
  db.check_mapping();
  return loaded;
}

Ordering order_records(const TableSnapshot& snapshot, const LoadedRecords& records, std::string_view name) {
  Ordering ordering;
  const TableFile& db = *snapshot.db;
  ordering.order.code_page = db.header().code_page;
  ordering.order.kind = db.key_order().kind;
  const auto slot_of = [&](std::string_view field) -> const FieldSlot* {
    for (const auto& slot : db.slots()) {
      if (iequals(slot.def.name, field)) return &slot;
    }
    return nullptr;
  };
  const SecondaryIndex* index = nullptr;
  for (const auto& candidate : snapshot.indexes) {
    if (iequals(candidate.def.name, name)) index = &candidate;
  }
  if (index != nullptr) {
    for (const auto& field : index->def.fields) ordering.order.slots.push_back(*slot_of(field));
    if (index->def.case_insensitive) ordering.order.kind = SortKind::International;
    // The primary keys side by side, copied in the file's order: the index names the records in
    // another order, and looking each one up where it lies would touch the whole table at random.
    const auto key_length = static_cast<std::size_t>(db.key_length());
    std::vector<std::uint8_t> key_bytes(records.size() * key_length);
    std::vector<std::span<const std::uint8_t>> keys;
    keys.reserve(records.size());
    constexpr std::size_t kAhead = 16;  // records the memory is asked for before they are copied
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (i + kAhead < records.size()) __builtin_prefetch(records.bytes(i + kAhead).data());
      const auto key = records.bytes(i).first(key_length);
      std::uint8_t* copy = key_bytes.data() + i * key_length;
      std::copy(key.begin(), key.end(), copy);
      keys.emplace_back(copy, key_length);
    }
    std::vector<std::uint16_t> blocks;
    blocks.reserve(records.size());
    for (const RecordPlace& place : records.places) blocks.push_back(place.block);
    if (auto order = order_from_index(*index->data, db, keys, blocks)) ordering.positions = std::move(*order);
  } else {
    // The name may be that of an index whose file could not be read just now.
    if (!snapshot.unreadable.empty()) throw DatabaseError(snapshot.unreadable.front());
    const FieldSlot* slot = slot_of(name);
    if (slot == nullptr && name.size() > 1 && (name[0] == 'I' || name[0] == 'i')) slot = slot_of(name.substr(1));
    if (slot == nullptr) throw DatabaseError(db.name() + ": no index '" + std::string(name) + "'");
    if (is_blob_type(slot->def.type))
      throw DatabaseError(db.name() + ": cannot order by the blob field '" + slot->def.name + "'");
    ordering.order.slots.push_back(*slot);
  }
  if (ordering.positions.empty() && records.size() > 0) {
    // No usable index file: ordered here, ties in key (physical) order.
    ordering.positions.resize(records.size());
    std::iota(ordering.positions.begin(), ordering.positions.end(), 0);
    std::stable_sort(ordering.positions.begin(), ordering.positions.end(), [&](std::size_t a, std::size_t b) {
      return compare_keys(ordering.order, records.bytes(a), records.bytes(b)) < 0;
    });
  }
  return ordering;
}

bool is_primary_order(const TableDef& def, std::string_view name) {
  if (name.empty()) return true;
  if (def.key_field_count == 0) return false;
  std::vector<std::string> fields;
  bool ignore_case = false;
  for (const auto& index : def.indexes) {
    if (iequals(index.name, name)) {
      fields = index.fields;
      ignore_case = index.case_insensitive;
    }
  }
  if (fields.empty()) {
    std::string_view field = name;
    const auto named = [&](std::string_view n) {
      return std::any_of(def.fields.begin(), def.fields.end(), [&](const FieldDef& f) { return iequals(f.name, n); });
    };
    if (!named(field) && field.size() > 1 && (field[0] == 'I' || field[0] == 'i')) field.remove_prefix(1);
    if (!named(field)) return false;
    fields = {std::string(field)};
  }
  if (ignore_case || fields.size() > static_cast<std::size_t>(def.key_field_count)) return false;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!iequals(fields[i], def.fields[i].name)) return false;
  }
  return true;
}

std::vector<std::uint8_t> encode_key(const KeyOrder& order, std::span<const Value> key, int record_size,
                                     int code_page) {
  if (key.size() > order.slots.size()) throw DatabaseError("more key values than index fields");
  std::vector<std::uint8_t> buffer(record_size, 0);
  for (std::size_t i = 0; i < key.size(); ++i) {
    const auto& slot = order.slots[i];
    encode_value(slot.def, key[i], std::span<std::uint8_t>(buffer.data() + slot.offset, slot.length), code_page);
  }
  return buffer;
}

}  // namespace tessaro::paradox
