/*
 * Reads a secondary index file as a table of its own: its records hold the indexed fields, the
 * primary key fields and a last field with a block number. One function derives the index
 * definition by matching these fields with the table's. The other walks the block chain of the
 * index and turns each entry into the position of its record among the loaded keys. It gives
 * either a complete order or nullopt, on which order_records sorts the records itself.
 */
#include "paradox/read/secondary_index.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "common/text.h"
#include "paradox/format/field_codec.h"

namespace tessaro::paradox {
namespace {

// Names are compared without regard to case; the pointer is into the table's own slots, so it must
// not outlive the table.
const FieldSlot* table_slot(const TableFile& table, std::string_view name) {
  for (const auto& slot : table.slots()) {
    if (iequals(slot.def.name, name)) return &slot;
  }
  return nullptr;
}

}  // namespace

IndexDef read_index_definition(const TableFile& x, const TableFile& table) {
  const auto& h = x.header();
  const FilePlace place{x.name(), -1, -1};
  if (h.file_type != FileType::SecondaryData && h.file_type != FileType::SecondaryDataInc &&
      h.file_type != FileType::NamedSecondaryData && h.file_type != FileType::NamedSecondaryDataInc) {
    throw_corrupt(place, "not a secondary index file");
  }
  const auto& slots = x.slots();
  // All fields but the last must form the key of the index file, so the smallest valid one has a
  // single key field and the last field.
  if (slots.size() < 2 || h.key_field_count != slots.size() - 1) {
    throw_corrupt(place, "unexpected fields of a secondary index");
  }
  std::vector<std::string> names;
  for (std::size_t i = 0; i + 1 < slots.size(); ++i) {
    const FieldSlot* slot = table_slot(table, slots[i].def.name);
    if (slot == nullptr || slot->def.type != slots[i].def.type || slot->length != slots[i].length) {
      throw_corrupt(place, "index field '" + slots[i].def.name + "' is not a field of the table");
    }
    // The table's spelling is kept, which lets the comparison with the key field names below be an
    // exact one.
    names.push_back(slot->def.name);
  }
  // The trailing primary key fields only make the entries unique.
  const std::size_t key_fields = table.header().key_field_count;
  // Key fields are dropped from the end until another field is met, but one field always stays.
  // With fields City, Name, Id and primary key Id, own goes from 3 to 2 and stops at Name. An
  // index on a key field alone keeps that field.
  std::size_t own = names.size();
  while (own > 1) {
    const std::string& last = names[own - 1];
    const bool is_key = std::any_of(table.slots().begin(),
                                    table.slots().begin() + static_cast<std::ptrdiff_t>(key_fields),
                                    [&](const FieldSlot& s) { return s.def.name == last; });
    if (!is_key) break;
    --own;
  }
  IndexDef def;
  def.fields.assign(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(own));
  const bool named = h.file_type == FileType::NamedSecondaryData || h.file_type == FileType::NamedSecondaryDataInc;
  // An index without a name of its own goes by its first field.
  def.name = named && !h.index_name.empty() ? h.index_name : def.fields.front();
  // Only a difference from the table counts: an International index over a table that itself sorts
  // that way is not marked.
  def.case_insensitive = sort_kind_of(h.sort_order_name) == SortKind::International &&
                         table.key_order().kind == SortKind::Bytes;
  return def;
}

// `keys` and `blocks` run in parallel in the records' load order, and the result holds indexes
// into them. The order is returned only if each record is met exactly once; a doubtful index
// yields nullopt rather than an error.
std::optional<std::vector<std::size_t>> order_from_index(const TableFile& x, const TableFile& table,
                                                         const std::vector<std::span<const std::uint8_t>>& keys,
                                                         std::span<const std::uint16_t> blocks) {
  // Where each primary key field lies in the X records.
  const auto& key_slots = table.key_order().slots;
  std::vector<const FieldSlot*> x_slots;
  for (const auto& key_slot : key_slots) {
    const FieldSlot* found = nullptr;
    for (const auto& slot : x.slots()) {
      if (iequals(slot.def.name, key_slot.def.name)) found = &slot;
    }
    // The key is put together from raw bytes and compared with the table's, so a field of another
    // length could never match.
    if (found == nullptr || found->length != key_slot.length) return std::nullopt;
    x_slots.push_back(found);
  }
  const auto text = [](std::span<const std::uint8_t> bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  };
  // The last field of an X record names the block of its record (a whole number).
  const bool hinted = blocks.size() == keys.size() && !x.slots().empty() && is_integer_type(x.slots().back().def.type);
  // The records of each block (they lie together in `keys`), for the entries' block numbers.
  std::vector<std::pair<std::size_t, std::size_t>> in_block;  // block -> [first, end) in keys
  if (hinted) {
    // Block numbers start at 1, hence one element more than there are blocks; {0, 0} marks a block
    // without records.
    in_block.assign(std::size_t{table.blocks_in_file()} + 1, {0, 0});
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      if (blocks[i] >= in_block.size()) continue;
      auto& range = in_block[blocks[i]];
      // An end of 0 can only mean "not seen yet", as a range once begun ends at 1 or more. Blocks
      // 3, 3, 5 give [0, 2) for block 3 and [2, 3) for block 5. Records that do not adjoin their
      // block's range are left out of it and found by key instead.
      if (range.second == 0) range = {i, i + 1};
      else if (range.second == i) range.second = i + 1;
    }
  }
  // By key, for entries whose block number does not lead to their record (built when needed).
  std::unordered_map<std::string_view, std::size_t> position;
  // The map's keys are views of the caller's key bytes, so nothing is copied; its cost is paid
  // only once an entry's block number fails.
  const auto by_key = [&](std::string_view key) -> std::optional<std::size_t> {
    if (position.empty()) {
      position.reserve(keys.size());
      for (std::size_t i = 0; i < keys.size(); ++i) position.emplace(text(keys[i]), i);
    }
    const auto it = position.find(key);
    if (it == position.end()) return std::nullopt;
    return it->second;
  };
  const auto by_hint = [&](std::span<const std::uint8_t> row,
                           std::span<const std::uint8_t> key) -> std::optional<std::size_t> {
    if (!hinted) return std::nullopt;
    const FieldSlot& slot = x.slots().back();
    const std::optional<std::int64_t> number =
        decode_whole_number(slot.def.type,
                            row.subspan(static_cast<std::size_t>(slot.offset), static_cast<std::size_t>(slot.length)));
    // The number comes from the file and is about to be an index, so zero, negative and too large
    // values are turned away first.
    if (!number || *number <= 0 || static_cast<std::size_t>(*number) >= in_block.size()) return std::nullopt;
    const auto [first, end] = in_block[static_cast<std::size_t>(*number)];
    for (std::size_t i = first; i < end; ++i) {
      if (std::equal(keys[i].begin(), keys[i].end(), key.begin(), key.end())) return i;
    }
    return std::nullopt;
  };
  std::vector<std::size_t> order;
  order.reserve(keys.size());
  std::vector<bool> used(keys.size(), false);
  // The primary key of an X record, its fields in the key's order (the bytes as the table has them).
  std::vector<std::uint8_t> key;
  std::size_t key_length = 0;
  for (const auto* slot : x_slots) key_length += static_cast<std::size_t>(slot->length);
  key.resize(key_length);
  const std::uint32_t first = x.header().first_block;
  const std::size_t run = x.blocks_per_read();
  std::uint32_t number = first;
  std::size_t steps = 0;
  while (number != 0) {
    for (const DataBlock& block : x.read_chain(number, run)) {
      // Steps are counted over all reads, not per read: a chain without a loop cannot visit more
      // blocks than the file has.
      if (++steps > x.blocks_in_file()) return std::nullopt;  // the chain runs in a loop
      for (int r = 0; r < block.records; ++r) {
        const auto row = block.record(r);
        std::size_t at = 0;
        for (const auto* slot : x_slots) {
          const auto field =
              row.subspan(static_cast<std::size_t>(slot->offset), static_cast<std::size_t>(slot->length));
          std::copy(field.begin(), field.end(), key.begin() + static_cast<std::ptrdiff_t>(at));
          at += field.size();
        }
        // The block number is only a hint: by_hint compares the whole key too, so a stale number
        // costs a lookup by key but never gives a wrong record.
        std::optional<std::size_t> found = by_hint(row, key);
        if (!found) found = by_key(text(key));
        // An entry without a record, or a second one for the same record, means the index does not
        // agree with the table.
        if (!found || used[*found]) return std::nullopt;
        used[*found] = true;
        order.push_back(*found);
      }
      // After the inner loop this is the successor of the last block read, where the next read
      // goes on; 0 ends the chain.
      number = block.head.next;
    }
  }
  // No record was taken twice, so equal counts prove that none is missing.
  if (order.size() != keys.size()) return std::nullopt;
  return order;
}

}  // namespace tessaro::paradox
