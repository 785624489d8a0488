// The records that can still be read of a table (salvage.h).
#include "paradox/facts/salvage.h"

#include <algorithm>
#include <map>

#include "common/errors.h"
#include "paradox/facts/tool_view.h"
#include "paradox/format/collation.h"
#include "paradox/format/field_codec.h"

namespace tessaro::paradox {
namespace {

// One block as read from the file. got is the number of bytes that can be relied on, which may be
// fewer than a whole block at the end of the file; salvage_records checks it before it reads
// records.
struct RawBlock {
  std::vector<std::uint8_t> bytes;
  std::size_t got = 0;
  BlockHeader head;
  int count = 0;  // -1: impossible
};

// Reads each block once and keeps it, because finding the chain and reading the records visit the
// same blocks. Map entries do not move, so a returned reference stays valid while further blocks
// are loaded. The table must outlive the reader.
class BlockReader {
 public:
  explicit BlockReader(const TableFile& db) : db_(db) {}
  const RawBlock& block(std::uint16_t number) {
    auto it = cache_.find(number);
    if (it == cache_.end()) {
      RawBlock raw;
      raw.bytes = db_.read_raw_block(number, raw.got);
      // A protected file is scrambled in chunks of 256 bytes: of a chunk the end of the file
      // cuts, no byte can be unscrambled.
      if (db_.key() != 0) raw.got -= raw.got % 256;
      raw.head = BlockHeader::decode(raw.bytes);
      raw.count = raw.head.record_count(db_.record_size());
      // More records than fit in a block means the header is damaged. The -1 makes salvage_records
      // judge the slots by their contents instead.
      if (raw.count > records_per_block(db_.header().block_size(), db_.record_size())) raw.count = -1;
      it = cache_.emplace(number, std::move(raw)).first;
    }
    return it->second;
  }

 private:
  const TableFile& db_;
  std::map<std::uint16_t, RawBlock> cache_;
};

std::string block_name(std::uint32_t number) { return "block " + std::to_string(number); }

// The blocks whose records belong to the table, in chain order as far as it can be known.
std::vector<std::uint16_t> table_blocks(const TableFile& db, BlockReader& reader, std::vector<std::string>& findings) {
  const std::uint32_t blocks = db.blocks_in_file();
  const FileHeader& h = db.header();
  // Indexed by block number. Numbers start at 1, and 0 means "no block" in links, hence the extra
  // element.
  std::vector<char> taken(std::size_t{blocks} + 1, 0);
  std::vector<std::uint16_t> forward;
  // Stays true only if the forward chain reaches its end and that end agrees with the header.
  // Otherwise the search goes on below.
  bool whole = true;
  std::uint32_t number = h.first_block;
  std::uint32_t from = 0;
  while (number != 0) {
    if (number > blocks) {
      findings.push_back((from == 0 ? std::string("the header's first block is ") : block_name(from) + " links to ") +
                         block_name(number) + ", outside the file");
      whole = false;
      break;
    }
    // Without this check a chain such as 1, 2, 1 would never end.
    if (taken[number]) {
      findings.push_back("the block chain runs in a loop: " + block_name(from) + " links back to " +
                         block_name(number));
      whole = false;
      break;
    }
    taken[number] = 1;
    forward.push_back(static_cast<std::uint16_t>(number));
    from = number;
    const RawBlock& raw = reader.block(static_cast<std::uint16_t>(number));
    // The block is already in forward, so salvage_records will still report its records as lost;
    // only its link cannot be followed.
    if (raw.got < kBlockHeaderSize) {
      findings.push_back("the file ends before the links of " + block_name(number) + ", where the chain ends");
      whole = false;
      break;
    }
    number = raw.head.next;
  }
  if (whole && h.last_block != (forward.empty() ? 0 : forward.back())) {
    findings.push_back("the chain ends at " + block_name(forward.empty() ? 0 : forward.back()) + ", the header names " +
                       block_name(h.last_block) + " as its last");
    whole = false;
  }
  // An intact chain is trusted alone. Blocks outside it that hold records are counted for the
  // findings but not read, since taking them would bring back removed records.
  if (whole) {
    std::size_t outside = 0;
    for (std::uint32_t b = 1; b <= blocks; ++b) {
      if (!taken[b] && reader.block(static_cast<std::uint16_t>(b)).count > 0) ++outside;
    }
    if (outside > 0) {
      findings.push_back(std::to_string(outside) + " block" + (outside == 1 ? "" : "s") +
                         " outside the chain hold records; they are left out (records the table no longer has)");
    }
    return forward;
  }
  // Backwards from the last block, and the blocks between that link to what was found.
  std::vector<std::uint16_t> backward;
  number = h.last_block;
  // Stops at the start of the chain, at a number outside the file, or at a block already taken.
  // The last case covers both loops and meeting the forward chain.
  while (number != 0 && number <= blocks && !taken[number]) {
    taken[number] = 1;
    backward.push_back(static_cast<std::uint16_t>(number));
    number = reader.block(static_cast<std::uint16_t>(number)).head.prev;
  }
  std::vector<char> free(std::size_t{blocks} + 1, 0);
  // Marks the chain of free blocks so that the search below passes over them. It stops at the
  // first block that is not empty, so a damaged free chain cannot hide blocks with records.
  number = h.first_free_block;
  while (number != 0 && number <= blocks && !taken[number] && !free[number] &&
         reader.block(static_cast<std::uint16_t>(number)).count == 0) {
    free[number] = 1;
    number = reader.block(static_cast<std::uint16_t>(number)).head.next;
  }
  std::vector<std::uint16_t> between;
  // Repeats until a pass adds nothing, because each block taken may connect another. If 6 is
  // taken, 5 links to 6 and 4 links only to 5, the first pass takes 5 and the second takes 4.
  for (bool grew = true; grew;) {
    grew = false;
    for (std::uint32_t b = 1; b <= blocks; ++b) {
      if (taken[b] || free[b]) continue;
      const RawBlock& raw = reader.block(static_cast<std::uint16_t>(b));
      const auto linked = [&](std::uint16_t other) { return other != 0 && other <= blocks && taken[other]; };
      // Empty blocks are left out, but a block with an impossible count (-1) is taken, since its
      // slots may still hold records.
      if (raw.count != 0 && (linked(raw.head.prev) || linked(raw.head.next))) {
        taken[b] = 1;
        between.push_back(static_cast<std::uint16_t>(b));
        grew = true;
      }
    }
  }
  if (!backward.empty()) {
    findings.push_back("the chain backwards from the last block, " + block_name(h.last_block) + ", gave " +
                       std::to_string(backward.size()) + " more block" + (backward.size() == 1 ? "" : "s"));
  }
  if (!between.empty()) {
    findings.push_back(std::to_string(between.size()) + " block" + (between.size() == 1 ? "" : "s") +
                       " outside both chains that link to them were taken too");
  }
  // The true order of these blocks is unknown, so they go by number between the two chains. The
  // backward chain was gathered from its end and is reversed: forward 1, 2, between 4 and backward
  // 7, 6 give 1, 2, 4, 6, 7.
  std::sort(between.begin(), between.end());
  std::vector<std::uint16_t> order = forward;
  order.insert(order.end(), between.begin(), between.end());
  order.insert(order.end(), backward.rbegin(), backward.rend());
  return order;
}

bool all_zero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace

// Names a record for the findings by its key fields, or by its first three fields at most if the
// table has no key. Blob fields are skipped, and a value without text shows as "(empty)".
std::string record_label(const TableFile& db, const Record& values) {
  const auto& fields = db.header().fields;
  const std::size_t shown = db.header().key_field_count > 0 && db.header().file_type == FileType::KeyedTable
                                ? db.header().key_field_count
                                : std::min<std::size_t>(3, fields.size());
  std::string label;
  for (std::size_t i = 0; i < shown && i < values.size(); ++i) {
    if (is_blob_type(fields[i].type)) continue;
    if (!label.empty()) label += ", ";
    const std::string text = value_text(fields[i], values[i]);
    label += fields[i].name + " " + (text.empty() ? std::string("(empty)") : text);
  }
  return label;
}

// Walks the blocks found by table_blocks slot by slot. A record is either kept in records or
// reported in lost with its place and reason. A kept record may still have lost single values,
// which are listed in lost_values.
Salvage salvage_records(const TableFile& db) {
  Salvage out;
  BlockReader reader(db);
  const std::size_t record_size = static_cast<std::size_t>(db.record_size());
  const int capacity = records_per_block(db.header().block_size(), db.record_size());
  const bool keyed = db.header().file_type == FileType::KeyedTable && db.key_length() > 0;
  const auto key_length = static_cast<std::size_t>(db.key_length());
  // Keys the same in the table's order are one key (an international order ignores some
  // differences of the bytes), as the new table will compare them.
  const auto key_before = [&](const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    return compare_keys(db.key_order(), a, b) < 0;
  };
  // Maps each key kept so far to its place. Of several records with the same key the first in
  // block order wins, so the order from table_blocks decides which one survives.
  std::map<std::vector<std::uint8_t>, RecordPlace, decltype(key_before)> keys(key_before);
  out.blocks = table_blocks(db, reader, out.findings);
  for (const std::uint16_t number : out.blocks) {
    const RawBlock& raw = reader.block(number);
    // The slot 0 in this entry stands for the whole block: without a complete header the number of
    // its records is unknown.
    if (raw.got < kBlockHeaderSize) {
      out.lost.push_back(LostRecord{RecordPlace{number, 0}, "",
                                    "the end of the file cuts this block before its records: all it held is lost"});
      continue;
    }
    const bool counted = raw.count >= 0;
    // Without a count: every slot up to the last that is not empty. Records lie packed from the
    // start of a block, so an empty slot before that one is a record whose fields are all empty.
    int slots = raw.count;
    // If only slots 0 and 2 hold anything but zeros, slots becomes 3 and slot 1 is tried as a
    // record too. Slots cut by the end of the file are not considered.
    if (!counted) {
      slots = 0;
      for (int slot = 0; slot < capacity; ++slot) {
        const std::size_t start = kBlockHeaderSize + static_cast<std::size_t>(slot) * record_size;
        if (start + record_size > raw.got) break;
        if (!all_zero(std::span<const std::uint8_t>(raw.bytes).subspan(start, record_size))) slots = slot + 1;
      }
    }
    int cut = 0;
    int found = 0;  // records kept from the block
    std::string first_label, last_label;
    for (int slot = 0; slot < slots; ++slot) {
      const std::size_t start = kBlockHeaderSize + static_cast<std::size_t>(slot) * record_size;
      const RecordPlace place{number, slot};
      const auto bytes = std::span<const std::uint8_t>(raw.bytes).subspan(start, record_size);
      if (start + record_size > raw.got) {
        // The block's count promises a record here, so the missing one is reported as lost.
        if (counted) {
          out.lost.push_back(LostRecord{place, "", "cut off by the end of the file"});
          ++cut;
        }
        continue;
      }
      Record values(db.slots().size());
      std::string broken;
      std::vector<LostValue> emptied;
      // A copy of the record's bytes that is changed along with values, so that both describe the
      // same record when a field is emptied.
      std::vector<std::uint8_t> kept(bytes.begin(), bytes.end());
      for (std::size_t f = 0; f < db.slots().size(); ++f) {
        const FieldSlot& where = db.slots()[f];
        const FieldDef& field = where.def;
        try {
          values[f] = db.decode_field(bytes, f);
        } catch (const Error& error) {
          // An unreadable blob costs only its own value, and the record is kept. Any other field
          // that cannot be decoded costs the record; the first such reason is the one reported.
          if (!is_blob_type(field.type)) {
            if (broken.empty()) broken = error.what();
            continue;
          }
          emptied.push_back(LostValue{place, "", field.name, error.what()});
          continue;
        }
        const std::string outside = value_out_of_range(field, bytes.subspan(where.offset, where.length));
        if (outside.empty()) continue;
        // The key is the first key_length bytes of the record. With a length of 8, a field at
        // offset 4 of 4 bytes belongs to it, and one at offset 8 does not.
        const bool in_key = keyed && static_cast<std::size_t>(where.offset + where.length) <= key_length;
        // In a block without a usable count, a value out of range suggests that the slot holds no
        // record at all. A key field cannot be emptied, as the record would then have a different
        // key. Both therefore cost the whole record.
        if (!counted || in_key) {
          if (broken.empty()) broken = (in_key ? "its key field '" : "field '") + field.name + "' holds " + outside;
          continue;
        }
        values[f] = Value{};
        // Zero bytes stand for an empty field, matching the empty Value set above.
        std::fill(kept.begin() + where.offset, kept.begin() + where.offset + where.length, std::uint8_t{0});
        emptied.push_back(LostValue{place, "", field.name, outside});
      }
      // Made only now, after all fields are decoded and bad values emptied, because the label is
      // built from them.
      const std::string label = record_label(db, values);
      if (!broken.empty()) {
        out.lost.push_back(
            LostRecord{place, label, (counted ? "cannot be read: " : "does not read as a record: ") + broken});
        continue;
      }
      // Records given up above never get here, so a broken record does not claim a key that a
      // readable one could use. Key fields are never emptied, so the original bytes still give the
      // right key.
      if (keyed) {
        const auto [it, fresh] =
            keys.emplace(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + db.key_length()), place);
        if (!fresh) {
          out.lost.push_back(LostRecord{place, label,
                                        "has the same key as the record in block " + std::to_string(it->second.block) +
                                            ", which is kept"});
          continue;
        }
      }
      // Lost values are reported only for records that are kept; for a dropped record its entry in
      // lost says enough. The label is filled in here because it was not yet known when the values
      // were collected.
      for (auto& value : emptied) {
        value.record = label;
        out.lost_values.push_back(std::move(value));
      }
      // The first and last labels give the range named in the finding below, which lets a reader
      // judge what was taken from the slots.
      if (found++ == 0) first_label = label;
      last_label = label;
      out.records.push_back(SalvagedRecord{std::move(values), std::move(kept), place});
    }
    // Reported even if no record was found, since the damaged header itself is worth knowing. With
    // one record its label stands alone, with more the first and last are named.
    if (!counted) {
      out.findings.push_back(block_name(number) + " claims an impossible number of records (last record offset " +
                             std::to_string(raw.head.last_record_offset) + "); " + std::to_string(found) + " record" +
                             (found == 1 ? " was" : "s were") + " taken from its slots" +
                             (found == 0   ? std::string()
                              : found == 1 ? " (" + first_label + ")"
                                           : " (" + first_label + " to " + last_label + ")"));
    }
    // Sums up the cut records of the block in one finding, besides their single entries in lost:
    // with 10 records counted and 3 past the end, it reports 3 of its 10.
    if (cut > 0) {
      out.findings.push_back("the file ends inside " + block_name(number) + ": " + std::to_string(cut) + " of its " +
                             std::to_string(slots) + " records " + (cut == 1 ? "is" : "are") + " cut off");
    }
  }
  return out;
}

}  // namespace tessaro::paradox
