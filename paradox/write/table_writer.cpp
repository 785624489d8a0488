/*
 * Applies one record change to the table's block files, then to whatever depends on where that
 * record lies. Each change is encoded into record bytes first, because the key check, the last
 * auto-increment number and the index rows are all taken from those bytes. Index rows carry block
 * numbers, so each insert or removal in the main file is followed by collecting the records it
 * moved and correcting their rows. The .DB, .PX, .MB and index files share one change set and the
 * key found in the .DB header, and flush() comes after the changes.
 */
#include "paradox/write/table_writer.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "common/errors.h"
#include "common/text.h"
#include "paradox/format/corruption.h"
#include "paradox/format/field_codec.h"
#include "paradox/format/file_names.h"
#include "paradox/read/index_tree.h"

namespace tessaro::paradox {
namespace {

// Fields lie one after another without gaps, so an offset is the sum of the lengths before it:
// lengths 4, 20 and 8 give offsets 0, 4 and 24.
std::vector<FieldSlot> slots_of(const FileHeader& header) {
  std::vector<FieldSlot> slots;
  int offset = 0;
  for (std::size_t i = 0; i < header.fields.size(); ++i) {
    slots.push_back(FieldSlot{header.fields[i], offset, header.field_lengths[i]});
    offset += header.field_lengths[i];
  }
  return slots;
}

std::string file_name(const std::filesystem::path& path) { return path.filename().string(); }

}  // namespace

// One maintained secondary index: its X rows (index fields, the other key fields, the block
// number of the record) in their own key order, and the Y tree over them.
struct TableWriter::Index {
  // Declared in the order they are built on each other: the members are destroyed in reverse, so
  // rows and tree go before the files they were given.
  std::unique_ptr<BlockFile> x;
  std::unique_ptr<BlockFile> y;
  std::unique_ptr<IndexTreeEditor> tree;
  std::unique_ptr<RecordFile> rows;
  std::vector<std::pair<int, int>> copy;  // per X field but the last: offset and length in the record
  int row_size = 0;
  int block_offset = 0;  // of "Blk Num"

  // Example: copy {(4, 20), (0, 4)} and block 7 give a 26-byte row, with bytes 0-19 from record
  // offset 4, bytes 20-23 from offset 0, and 7 coded in the last two.
  std::vector<std::uint8_t> row(std::span<const std::uint8_t> record, std::uint16_t block) const {
    std::vector<std::uint8_t> out(row_size, 0);
    int at = 0;
    for (const auto& [offset, length] : copy) {
      std::memcpy(out.data() + at, record.data() + offset, length);
      at += length;
    }
    // "Blk Num" is an S field, coded as the numbers of index entries are.
    put_entry_number(std::span<std::uint8_t>(out).subspan(block_offset, 2), block);
    return out;
  }

  // The row of a record: the one whose index and key fields are these bytes.
  std::optional<RecordPlace> find(std::span<const std::uint8_t> wanted) const {
    // Rows may compare equal under the key order and still differ in bytes, so the walk goes on
    // through the equal ones until the bytes match, and stops at the first that compares
    // different. The block number is left out of both comparisons: a row is found even when it
    // still names the block its record has left.
    auto place = rows->lower_bound(wanted);
    ChainWalk walk = rows->walk();
    for (; place; place = rows->next(*place, &walk)) {
      const auto candidate = rows->at(*place);
      if (compare_keys(rows->order(), candidate, wanted) != 0) break;
      if (std::equal(candidate.begin(), candidate.begin() + block_offset, wanted.begin())) return place;
    }
    return std::nullopt;
  }
};

TableWriter::TableWriter(ChangeSet& change, const TableLocation& location,
                         const std::vector<std::string>& index_suffixes) {
  // Opened with key 0, since the key for the other files is only known once this header has been
  // read.
  db_ = std::make_unique<BlockFile>(change, change.file(file_name(location.db)), 0);
  const FileHeader& h = db_->header();
  if (h.file_type != FileType::KeyedTable && h.file_type != FileType::UnkeyedTable) {
    throw_corrupt(FilePlace{db_->name(), -1, 4}, "not a table file");
  }
  const std::uint32_t key = h.key;
  slots_ = slots_of(h);
  if (h.file_type == FileType::KeyedTable) key_order_ = key_order_of(h);
  if (!key_order_.slots.empty()) {
    if (const auto it = location.companions.find("PX"); it != location.companions.end()) {
      px_ = std::make_unique<BlockFile>(change, change.file(file_name(it->second)), key);
      px_tree_ = std::make_unique<IndexTreeEditor>(*px_, key_order_);
    }
  }
  // Without a .PX the tree pointer is null; an unkeyed table also passes an empty key order.
  records_ = std::make_unique<RecordFile>(*db_, px_tree_.get(), key_order_);

  std::string mb_name;
  if (const auto it = location.companions.find("MB"); it != location.companions.end()) {
    mb_name = file_name(it->second);
  } else {
    // A table without a .MB still gets a name for one, so that the first value too long for its
    // record has a file to go to.
    mb_name = file_name(companion_path(location.db, "MB"));
  }
  blobs_ = std::make_unique<BlobStore>(change, change.file(mb_name, true), key);

  for (const auto& suffix : index_suffixes) {
    const auto x_it = location.companions.find(index_data_extension(suffix));
    // A suffix without its X file is skipped, and that index is then not maintained.
    if (x_it == location.companions.end()) continue;
    auto index = std::make_unique<Index>();
    index->x = std::make_unique<BlockFile>(change, change.file(file_name(x_it->second)), key);
    const FileHeader& xh = index->x->header();
    const KeyOrder x_order = key_order_of(xh);
    // Every X field but the last must belong to the row's order; the last is the block number.
    if (xh.fields.size() < 2 || x_order.slots.size() + 1 != xh.fields.size()) {
      throw_corrupt(FilePlace{index->x->name(), -1, 0x23}, "unexpected fields of a secondary index");
    }
    for (std::size_t f = 0; f + 1 < xh.fields.size(); ++f) {
      // X fields are matched to table fields by name, ignoring case, and must have the same
      // length, because row() copies the raw bytes without converting them.
      const auto slot = std::find_if(slots_.begin(), slots_.end(),
                                     [&](const FieldSlot& s) { return iequals(s.def.name, xh.fields[f].name); });
      if (slot == slots_.end() || slot->length != xh.field_lengths[f]) {
        throw_corrupt(FilePlace{index->x->name(), -1, -1},
                      "index field '" + xh.fields[f].name + "' is not a field of the table");
      }
      index->copy.emplace_back(slot->offset, slot->length);
      index->block_offset += slot->length;
    }
    index->row_size = xh.record_size;
    // The copied fields plus a two-byte block number must fill the row exactly: lengths 20 and 4
    // require a record size of 26.
    if (index->block_offset + 2 != index->row_size) {
      throw_corrupt(FilePlace{index->x->name(), -1, 0}, "the index rows do not end with a block number");
    }
    if (const auto y_it = location.companions.find(index_tree_extension(suffix)); y_it != location.companions.end()) {
      index->y = std::make_unique<BlockFile>(change, change.file(file_name(y_it->second)), key);
      index->tree = std::make_unique<IndexTreeEditor>(*index->y, x_order);
    }
    index->rows = std::make_unique<RecordFile>(*index->x, index->tree.get(), x_order);
    indexes_.push_back(std::move(index));
  }
}

// Defined here, where Index is complete: the header only declares it, and destroying a unique_ptr
// to it needs the full type.
TableWriter::~TableWriter() = default;

const FileHeader& TableWriter::header() const { return db_->header(); }
int TableWriter::record_size() const { return db_->record_size(); }
const KeyOrder& TableWriter::key_order() const { return key_order_; }
RecordFile& TableWriter::records() { return *records_; }

// For a keyed table only the key has to match, so a record whose other fields have changed since
// is still found. In an unkeyed table all bytes must match, and among identical records the hint
// decides which one is meant.
std::optional<RecordPlace> TableWriter::find(std::span<const std::uint8_t> bytes, std::optional<RecordPlace> hint) {
  if (records_->keyed()) {
    const auto place = records_->lower_bound(bytes);
    if (place && compare_keys(key_order_, records_->at(*place), bytes) == 0) return place;
    return std::nullopt;
  }
  const auto same = [&](RecordPlace place) {
    const auto stored = records_->at(place);
    return std::equal(stored.begin(), stored.end(), bytes.begin(), bytes.end());
  };
  // The block and slot are checked against the file before the bytes are read, since the hint may
  // be out of date. Block 0 is no place for a record.
  if (hint && hint->block != 0 && hint->block <= db_->blocks_in_file() && hint->slot < db_->records(hint->block) &&
      same(*hint)) {
    return hint;
  }
  ChainWalk walk = records_->walk();
  for (auto place = records_->first(); place; place = records_->next(*place, &walk)) {
    if (same(*place)) return place;
  }
  return std::nullopt;
}

// Builds the stored form of a record. `old` is empty for a new record; for an edit it holds the
// stored bytes, whose blobs are kept or released field by field. Fields beyond the end of `record`
// are encoded from an empty Value, not carried over from `old`.
std::vector<std::uint8_t> TableWriter::encode(const Record& record, std::span<const std::uint8_t> old) {
  const int code_page = db_->header().code_page;
  std::vector<std::uint8_t> bytes(record_size(), 0);
  for (std::size_t f = 0; f < slots_.size(); ++f) {
    const FieldSlot& slot = slots_[f];
    const Value value = f < record.size() ? record[f] : Value{};
    std::span<std::uint8_t> target(bytes.data() + slot.offset, slot.length);
    if (!is_blob_type(slot.def.type)) {
      encode_value(slot.def, value, target, code_page);
      continue;
    }
    const std::string content = blob_content(slot.def, value, code_page);
    if (!old.empty()) {
      const auto before = old.subspan(slot.offset, slot.length);
      // Unchanged content keeps its old field bytes, pointer included, so an edit elsewhere in the
      // record does not store the blob again.
      if (blobs_->read(slot.def, before) == content) {
        std::memcpy(target.data(), before.data(), before.size());
        continue;
      }
      blobs_->release(before);
    }
    const auto content_bytes =
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
    BlobPointer pointer;
    pointer.length = static_cast<std::uint32_t>(content.size());
    // Content goes to the .MB when it exceeds the room the field has besides its pointer; a field
    // of 30 + kBlobPointerSize bytes holds up to 30 itself. A non-empty Graphic goes there at any
    // size. Otherwise the pointer carries only the length.
    if ((content.size() > target.size() - kBlobPointerSize || slot.def.type == FieldType::Graphic) &&
        !content.empty()) {
      pointer = blobs_->add(content_bytes, slot.def.type);
    }
    encode_blob(target, content_bytes, pointer);
  }
  return bytes;
}

// Only ever raises the header's number: with 41 stored, a record holding 100 makes it 100 and one
// holding 7 leaves it. A NULL field decodes to no integer and is passed over.
void TableWriter::raise_autoinc(std::span<const std::uint8_t> bytes) {
  FileHeader& h = db_->header();
  for (const auto& slot : slots_) {
    if (slot.def.type != FieldType::AutoInc) continue;
    const Value value = decode_value(slot.def, bytes.subspan(slot.offset, slot.length), h.code_page);
    if (const auto* number = std::get_if<std::int64_t>(&value);
        number && *number > static_cast<std::int64_t>(h.autoinc)) {
      h.autoinc = static_cast<std::uint32_t>(*number);
    }
  }
}

void TableWriter::release_blobs(std::span<const std::uint8_t> bytes) {
  for (const auto& slot : slots_) {
    if (is_blob_type(slot.def.type)) blobs_->release(bytes.subspan(slot.offset, slot.length));
  }
}

// Every moved record must already have a row in each index, otherwise this throws. So callers
// insert the new record's rows, or remove the old one's, before calling it.
void TableWriter::follow_moves(const std::vector<MovedRecord>& moved) {
  for (const auto& record : moved) {
    for (const auto& index : indexes_) {
      const auto wanted = index->row(record.bytes, record.block);
      const auto place = index->find(wanted);
      if (!place) {
        throw_corrupt(FilePlace{index->x->name(), -1, -1}, "the index has no entry for a record of the table");
      }
      const auto current = index->rows->at(*place);
      // Overwriting in place keeps the row order, because only the block number can differ and it
      // is not part of the key.
      if (!std::equal(current.begin(), current.end(), wanted.begin())) index->rows->overwrite(*place, wanted);
    }
  }
}

bool TableWriter::key_taken(std::span<const std::uint8_t> bytes) {
  if (!records_->keyed()) return false;
  const auto place = records_->lower_bound(bytes);
  return place && compare_keys(key_order_, records_->at(*place), bytes) == 0;
}

TableWriter::Written TableWriter::insert(const Record& record) {
  FileHeader& h = db_->header();
  Record values = record;
  values.resize(slots_.size());
  for (std::size_t f = 0; f < slots_.size(); ++f) {
    if (slots_[f].def.type != FieldType::AutoInc || !is_null(values[f])) continue;
    // The header holds the last number given, so 41 there yields 42. The limit is the largest
    // signed 32-bit value.
    if (h.autoinc >= 2147483647u) throw DatabaseError(db_->name() + ": auto-increment numbers exhausted");
    values[f] = static_cast<std::int64_t>(h.autoinc + 1);
  }
  std::vector<std::uint8_t> bytes = encode(values, {});
  if (key_taken(bytes)) throw KeyViolation("Key violation");
  raise_autoinc(bytes);
  const RecordPlace place = records_->insert(bytes);
  const auto moved = records_->take_moved();
  // The new record's rows go in before follow_moves, which would throw if the moved list named a
  // record without one.
  for (const auto& index : indexes_) index->rows->insert(index->row(bytes, place.block));
  follow_moves(moved);
  return Written{place, std::move(bytes)};
}

// Works in place while the key compares equal, as it always does for unkeyed tables; otherwise the
// record is removed and inserted again. `at` must be the record's current place, since its bytes
// are read from there.
TableWriter::Written TableWriter::update(RecordPlace at, const Record& record) {
  const auto stored = records_->at(at);
  const std::vector<std::uint8_t> old(stored.begin(), stored.end());
  std::vector<std::uint8_t> bytes = encode(record, old);
  raise_autoinc(bytes);
  const bool moves = records_->keyed() && compare_keys(key_order_, bytes, old) != 0;
  if (!moves) {
    records_->overwrite(at, bytes);
    for (const auto& index : indexes_) {
      const auto before = index->row(old, at.block);
      const auto after = index->row(bytes, at.block);
      // Both rows carry the same block number, so they differ only when an index or key field
      // changed; other edits leave this index alone.
      if (before == after) continue;
      if (const auto place = index->find(before)) index->rows->remove(*place);
      index->rows->insert(after);
    }
    return Written{at, std::move(bytes)};
  }
  if (key_taken(bytes)) throw KeyViolation("Key violation");
  records_->remove(at);
  auto moved = records_->take_moved();
  for (const auto& index : indexes_) {
    if (const auto place = index->find(index->row(old, at.block))) index->rows->remove(*place);
  }
  // Moves caused by the removal are settled before the insert, which can move records again and
  // yields a list of its own.
  follow_moves(moved);
  const RecordPlace place = records_->insert(bytes);
  moved = records_->take_moved();
  for (const auto& index : indexes_) index->rows->insert(index->row(bytes, place.block));
  follow_moves(moved);
  return Written{place, std::move(bytes)};
}

// The bytes are copied first because they are still needed once the record is gone, to find its
// row in each index.
void TableWriter::remove(RecordPlace at) {
  const auto stored = records_->at(at);
  const std::vector<std::uint8_t> old(stored.begin(), stored.end());
  release_blobs(old);
  records_->remove(at);
  const auto moved = records_->take_moved();
  for (const auto& index : indexes_) {
    if (const auto place = index->find(index->row(old, at.block))) index->rows->remove(*place);
  }
  follow_moves(moved);
}

// Passes on what the block files and the blob store hold; the change set itself is not committed
// here.
void TableWriter::flush() {
  db_->flush();
  if (px_) px_->flush();
  blobs_->flush();
  for (const auto& index : indexes_) {
    index->x->flush();
    if (index->y) index->y->flush();
  }
}

}  // namespace tessaro::paradox
