/*
 * Keeps Paradox tables as a storage engine: reads a table's files into a shared snapshot, walks
 * them with cursors, and changes them under locks with a journal. A table takes the shared lock
 * for a read, compares the change counter with the one it last saw, and reads the files again when
 * it differs. Cursors hold the snapshot they read from and notice a change because the table then
 * hands out another one. A change takes the exclusive lock, undoes what a killed writer left,
 * edits, commits and bumps the counter, then returns a cursor placed in the new state.
 */
#include "paradox/paradox_storage.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <numeric>
#include <optional>

#include "common/errors.h"
#include "paradox/format/encryption.h"
#include "paradox/format/code_page_utf8.h"
#include "paradox/format/field_codec.h"
#include "paradox/txn/journal.h"
#include "paradox/txn/lock_file.h"
#include "paradox/write/table_builder.h"
#include "paradox/write/table_writer.h"
#include "paradox/storage.h"

namespace tessaro::paradox {
namespace {

// Compares byte by byte without regard to case. The casts matter because std::tolower is undefined
// for negative values, which a signed char above 127 would give.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A companion file that was not found is an ordinary case and gives null. The extension must be
// spelled just as the location's map has it.
std::unique_ptr<FileSource> open_optional(const TableLocation& location, const std::string& ext) {
  const auto it = location.companions.find(ext);
  if (it == location.companions.end()) return nullptr;
  return open_file_source(it->second);
}

}  // namespace

// The caller must hold the table's lock. Trouble with the table file itself is thrown, while
// trouble with the .MB, the .PX or an index file is noted in `problems` and the table opens
// without that part.
std::shared_ptr<TableSnapshot> open_snapshot(const TableLocation& location,
                                             const std::vector<std::string>& passwords,
                                             bool require_password) {
  auto snapshot = std::make_shared<TableSnapshot>();
  snapshot->location = location;
  auto db_source = open_file_source(location.db);
  std::unique_ptr<FileSource> mb;
  try {
    mb = open_optional(location, "MB");
    if (mb && mb->size() <= kBlobFileKeptInMemory) {
      // Read now, under the lock the caller holds: blob values then come from this state of
      // the .MB whenever they are decoded, with no lock and no read of their own.
      const std::string name = mb->name();
      // read_all runs before the assignment, so the file is still open while it is read. If
      // reading throws, mb goes on being the file on disk and blobs_in_memory is not set.
      mb = memory_file_source(name, read_all(*mb));
      snapshot->blobs_in_memory = true;
    }
  } catch (const DatabaseError& error) {
    snapshot->problems.push_back(error.what());
  }
  snapshot->db = std::make_unique<TableFile>(std::move(db_source), std::move(mb));
  // The index readers below are handed this object by reference. It lives on the heap behind a
  // unique_ptr, so passing the snapshot around does not move it.
  const TableFile& db = *snapshot->db;
  const FileHeader& h = db.header();
  if (h.file_type != FileType::KeyedTable && h.file_type != FileType::UnkeyedTable) {
    throw_corrupt(FilePlace{db.name(), -1, 4}, "not a table file");
  }
  // With require_password false and no passwords, an encrypted table is opened without this check.
  // As soon as passwords are given, one of them must fit, whatever the flag says.
  if (h.is_encrypted() && (require_password || !passwords.empty())) {
    const bool known = std::any_of(passwords.begin(), passwords.end(),
                                   [&](const std::string& p) { return password_key(p) == h.key; });
    if (!known) throw DatabaseError(db.name() + ": the table is password-protected; no valid password given");
  }
  TableDef& def = snapshot->def;
  def.fields = h.fields;
  // An unkeyed table gets 0 whatever its header holds, because the code below takes a count above
  // 0 to mean that the table has a key.
  def.key_field_count = h.file_type == FileType::KeyedTable ? h.key_field_count : 0;
  def.code_page = h.code_page;
  def.block_size_kb = h.block_size_kb;
  if (def.key_field_count > 0) {
    try {
      if (auto px = open_optional(location, "PX")) {
        // The index files are opened with the key from the table's header, not with one of their
        // own.
        snapshot->px = std::make_unique<IndexTreeReader>(
            std::make_unique<TableFile>(std::move(px), nullptr, h.key), db);
      }
    } catch (const DatabaseError& error) {
      snapshot->problems.push_back(error.what());
    }
    for (const auto& [ext, path] : location.companions) {
      // Secondary index data is taken from three-letter extensions that start with X, so "X05"
      // gives the suffix "05". "PX" and "MB" fall out by their length.
      if (ext.size() != 3 || ext[0] != 'X') continue;
      try {
        SecondaryIndex index;
        index.suffix = ext.substr(1);
        index.data = std::make_unique<TableFile>(open_file_source(path), nullptr, h.key);
        index.def = read_index_definition(*index.data, db);
        // Of two index files with the same name the first one met is kept, so a name leads to one
        // index.
        if (std::any_of(snapshot->indexes.begin(), snapshot->indexes.end(),
                        [&](const SecondaryIndex& other) { return same_name(other.def.name, index.def.name); })) {
          continue;
        }
        // The definition is copied before the index is moved away on the next line. Both lists
        // grow together and so stay in the same order.
        def.indexes.push_back(index.def);
        snapshot->indexes.push_back(std::move(index));
      } catch (const DatabaseError& error) {
        snapshot->problems.push_back(error.what());
      }
    }
  }
  return snapshot;
}

// Walks the block chain and copies the records end to end in physical order. Record i then has its
// bytes at i * record_size and its place at places[i]. With read_blobs the caller must hold the
// lock, since values may come from the .MB.
LoadedRecords load_records(const TableFile& db, bool read_blobs) {
  LoadedRecords loaded;
  loaded.record_size = static_cast<std::size_t>(db.record_size());
  for (std::size_t i = 0; i < db.slots().size(); ++i) {
    if (is_blob_type(db.slots()[i].def.type)) loaded.blob_fields.push_back(i);
  }
  // The header's count serves only to reserve memory; the blocks decide how many records there
  // are. A negative count is raised to 0, since as an unsigned size it would ask for a huge
  // buffer.
  loaded.data.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, db.header().record_count)) * loaded.record_size);
  std::uint32_t number = db.header().first_block;
  std::size_t steps = 0;
  while (number != 0) {
    for (const DataBlock& block : db.read_chain(number, db.blocks_per_read())) {
      // A chain cannot hold more blocks than the file, so one step beyond that count means that a
      // link leads back to a block already read.
      if (++steps > db.blocks_in_file()) throw_corrupt(FilePlace{db.name(), block.number, -1}, "the block chain runs in a loop");
      for (int r = 0; r < block.records; ++r) {
        const auto bytes = block.record(r);
        loaded.data.insert(loaded.data.end(), bytes.begin(), bytes.end());
        loaded.places.push_back(RecordPlace{block.number, r});
        if (read_blobs) {
          // Values are stored record after record in the order of blob_fields: with two blob
          // fields, record 3 has its values at 6 and 7. OrderedCursor counts on this layout.
          for (const std::size_t field : loaded.blob_fields) loaded.blob_values.push_back(db.decode_field(bytes, field));
        }
      }
      // After the last block of a run this is where the next run starts. A link of 0 ends the
      // chain.
      number = block.head.next;
    }
  }
  return loaded;
}

namespace {

constexpr char kChangedByOther[] = "the record was changed or deleted by another user";

// An order of the loaded records: positions into the physical order, sorted by `order`.
struct Ordering {
  KeyOrder order;
  std::vector<std::size_t> positions;
};

// Key values into a record-sized buffer at the slots of `order`.
std::vector<std::uint8_t> encode_key(const KeyOrder& order, std::span<const Value> key, int record_size,
                                     int code_page) {
  // Fewer values than fields are fine and mean a search by the leading fields. The rest of the
  // buffer stays zero, so the caller must compare only as many fields as it gave.
  if (key.size() > order.slots.size()) throw DatabaseError("more key values than index fields");
  std::vector<std::uint8_t> buffer(record_size, 0);
  for (std::size_t i = 0; i < key.size(); ++i) {
    const auto& slot = order.slots[i];
    // Each value goes to the offset its field has in a record, so compare_keys can take this
    // buffer and a stored record alike.
    encode_value(slot.def, key[i], std::span<std::uint8_t>(buffer.data() + slot.offset, slot.length), code_page);
  }
  return buffer;
}

// What a reader works with: the table's files as they are now, and the shared lock that keeps
// them so while it reads.
struct ReadView {
  // As the first member it is destroyed last, so the lock outlasts this view's reference to the
  // snapshot.
  LockRegistry::Hold hold;
  std::shared_ptr<const TableSnapshot> snapshot;
};

// Where a change leaves the returned cursor.
struct Target {
  std::vector<std::uint8_t> bytes;     // the record (keyed tables: its key is enough)
  std::optional<RecordPlace> place;    // unkeyed tables in physical order: where it lies
  std::optional<std::size_t> ordinal;  // unkeyed tables in physical order: its position
  bool at_end = false;
};

// The blob value lies wholly in the record (nothing of it in the .MB).
bool blob_in_record(std::span<const std::uint8_t> bytes, const FieldSlot& slot) {
  const auto field = bytes.subspan(slot.offset, slot.length);
  // The end of the field is taken by the pointer and the rest holds the value's start. If the
  // pointer took 10 bytes, a 30-byte field would hold values of up to 20 bytes whole. The field
  // must be at least as long as the pointer, or the unsigned subtraction wraps.
  return decode_blob_pointer(field).length <= field.size() - kBlobPointerSize;
}

// Adds to a cursor what a change needs from it: the table it belongs to, the bytes of its record
// and where that record lies. identify() reads these before an update or a removal.
class ParadoxCursor : public Cursor {
 public:
  virtual const void* owner() const = 0;
  virtual std::span<const std::uint8_t> current_bytes() const = 0;
  virtual std::optional<RecordPlace> place() const = 0;

 protected:
  // An Alpha field of `record` in place: its bytes up to the first NUL, in the table's code page.
  static std::optional<StoredText> alpha_text(const TableFile& db, std::span<const std::uint8_t> record, int field,
                                              const UpperHalfUtf8* upper) {
    // The sign is tested before the cast, which would turn -1 into a huge position.
    if (field < 0 || static_cast<std::size_t>(field) >= db.slots().size()) return std::nullopt;
    const FieldSlot& slot = db.slots()[static_cast<std::size_t>(field)];
    if (slot.def.type != FieldType::Alpha) return std::nullopt;
    const char* bytes = reinterpret_cast<const char*>(record.data()) + slot.offset;
    const auto length = static_cast<std::size_t>(slot.length);
    const void* nul = std::memchr(bytes, 0, length);
    // A value that fills its field has no NUL, and then the whole length counts. "abc" in a field
    // of ten bytes, padded with NULs, gives 3.
    const std::size_t used = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - bytes) : length;
    // The text points into the record's bytes and is not copied, so it can be used only as long as
    // the cursor keeps those bytes.
    return StoredText{std::string_view(bytes, used), upper};
  }
};

// One open table. Reads happen under the shared lock against the files as they are; what was
// read stays usable while the table's change counter says nothing changed. A change takes the
// exclusive lock, rolls back what a killed writer left, and writes in place (TableWriter).
class ParadoxTable final : public StoredTable {
 public:
  ParadoxTable(TableLocation location, OpenOptions options, std::shared_ptr<LockRegistry> registry);

  const TableDef& definition() const override { return def_; }
  std::int64_t record_count() const override;
  std::unique_ptr<Cursor> cursor(std::string_view index_name) override;
  std::unique_ptr<Cursor> insert(const Record& record, std::string_view index_name) override;
  std::unique_ptr<Cursor> update(const Cursor& at, const Record& record, std::string_view index_name) override;
  std::unique_ptr<Cursor> remove(const Cursor& at, std::string_view index_name) override;

  // The current files under the shared lock (a killed writer's change rolled back first).
  ReadView view() const;
  std::shared_ptr<const LoadedRecords> loaded(const std::shared_ptr<const TableSnapshot>& snapshot) const;
  std::shared_ptr<const Ordering> ordering_for(std::string_view name, const std::shared_ptr<const TableSnapshot>& snapshot) const;
  // True when the order of `name` is the primary order (the index's fields lead the key).
  bool is_primary_order(std::string_view name) const;

 private:
  void reload() const;
  void recover() const;
  std::unique_ptr<Cursor> make_cursor(std::string_view index_name, const ReadView& view) const;
  template <typename Edit>
  std::unique_ptr<Cursor> change(std::string_view index_name, Edit edit);
  std::unique_ptr<Cursor> positioned(std::string_view index_name, const Target& target);

  TableLocation location_;  // as found when opened
  OpenOptions options_;
  std::shared_ptr<LockRegistry> registry_;
  // The lock files and the journal path are worked out from location_ and options_. Members are
  // initialised in the order they are declared, so these two must stay below those.
  TableLockFiles locks_;
  std::filesystem::path journal_;
  // Set once by the constructor. reload() refuses files whose fields or key differ from it, so
  // positions taken from it still fit later snapshots.
  TableDef def_;
  // What was read, valid while the change counter is `counter_`.
  mutable std::shared_ptr<const TableSnapshot> snapshot_;
  mutable std::uint64_t counter_ = 0;
  mutable std::shared_ptr<const LoadedRecords> loaded_;
  // The positions count into loaded_, so the two are dropped together when the files are read
  // again.
  mutable std::vector<std::pair<std::string, std::shared_ptr<const Ordering>>> orderings_;
};

// Primary order: along the block chain, one block at a time. Each move that reads makes sure
// the table has not changed since; when it has, the cursor finds its place again in the table
// as it is now (keyed tables by the current key, unkeyed ones by position) and moves from there.
class ChainCursor final : public ParadoxCursor {
 public:
  // Only a plain pointer is kept, and moves call back into the table, so the table must outlive
  // its cursors. Nothing is read until the first move.
  explicit ChainCursor(const ParadoxTable* owner) : owner_(owner) {}

  const void* owner() const override { return owner_; }
  // The view lives until the return, so the shared lock also covers the block reads in
  // enter_forward.
  bool first() override {
    ReadView view = owner_->view();
    adopt(view.snapshot);
    return enter_forward(db().header().first_block, 0);
  }
  bool last() override {
    ReadView view = owner_->view();
    adopt(view.snapshot);
    return enter_last();
  }
  bool next() override {
    if (state_ == State::Before) return first();
    if (state_ == State::After) return false;
    // The block is already in memory, so this move takes no lock and does not look at the change
    // counter. A record with a blob in the .MB on disk goes the slow way, because its value must
    // be read under the lock.
    if (slot_ + 1 < block_->records && !needs_blob_file(block_->record(slot_ + 1))) {
      set_slot(slot_ + 1, ordinal_ + 1);
      return true;
    }
    // The test for the block's end is needed: the move above may have been refused because of a
    // blob, and going on to the next block would then skip the rest of this one.
    if (slot_ + 1 >= block_->records && next_from_ahead()) return true;
    ReadView view = owner_->view();
    // view() makes a new snapshot whenever it finds the counter changed, so comparing the pointers
    // is enough to see that the table is no longer the one this block came from.
    if (view.snapshot != snapshot_) return move_from_anchor(view.snapshot, true);
    // Reached when the next record has a value in the .MB. The lock is now held, so set_slot may
    // read it.
    if (slot_ + 1 < block_->records) {
      set_slot(slot_ + 1, ordinal_ + 1);
      return true;
    }
    return enter_forward(block_->head.next, ordinal_ + 1);
  }
  bool prior() override {
    if (state_ == State::After) return last();
    if (state_ == State::Before) return false;
    if (slot_ > 0 && !needs_blob_file(block_->record(slot_ - 1))) {
      set_slot(slot_ - 1, ordinal_ - 1);
      return true;
    }
    ReadView view = owner_->view();
    if (view.snapshot != snapshot_) return move_from_anchor(view.snapshot, false);
    if (slot_ > 0) {
      set_slot(slot_ - 1, ordinal_ - 1);
      return true;
    }
    // A search leaves the ordinal at 0, so in a keyed table it may wrap below zero here. That does
    // no harm, since the ordinal is used to find a place only in unkeyed tables, which cannot be
    // searched.
    return enter_backward(block_->head.prev, ordinal_ - 1);
  }
  // Goes to the first record that is not less than the key. An exact search that finds no equal
  // record returns false but leaves the cursor on that record.
  bool seek(std::span<const Value> key, SeekMode mode) override {
    ReadView view = owner_->view();
    adopt(view.snapshot);
    const KeyOrder& order = db().key_order();
    if (order.slots.empty()) throw DatabaseError(db().name() + ": the table has no primary key");
    const auto wanted = encode_key(order, key, db().record_size(), db().header().code_page);
    const int fields = static_cast<int>(key.size());
    if (!seek_bytes(wanted, fields)) return false;
    // Only the fields given are compared: one value on a key of two fields matches the first
    // record with that leading field.
    if (mode == SeekMode::Exact) return compare_keys(order, current_bytes(), wanted, fields) == 0;
    return true;
  }
  bool at_record() const override { return state_ == State::On; }
  const Record& record() const override {
    if (state_ != State::On) throw DatabaseError("no current record");
    for (std::size_t field = 0; field < decoded_.size(); ++field) decode_once(field);
    return decoded_;
  }
  const Value& value(int field) const override {
    if (state_ != State::On) throw DatabaseError("no current record");
    if (field < 0 || static_cast<std::size_t>(field) >= decoded_.size()) throw DatabaseError("field position out of range");
    return decode_once(static_cast<std::size_t>(field));
  }
  // Needs a current record, since there is no block before the first or after the last one. The
  // span points into that block and is lost when the cursor goes to another.
  std::span<const std::uint8_t> current_bytes() const override { return block_->record(slot_); }
  std::optional<StoredText> stored_text(int field) const override {
    if (state_ != State::On) return std::nullopt;
    return alpha_text(db(), current_bytes(), field, &upper_half_utf8(db().header().code_page));
  }
  std::optional<RecordPlace> place() const override {
    if (state_ != State::On) return std::nullopt;
    return RecordPlace{block_->number, slot_};
  }

  // Positions after a change (the caller holds a view of the changed table).
  void position_on_key(const std::shared_ptr<const TableSnapshot>& snapshot, std::span<const std::uint8_t> key) {
    adopt(snapshot);
    // The bytes are a whole record and not some leading values, so -1 stands where seek() passes
    // their number. If the key is no longer there, the cursor rests on the next greater record or
    // at the end.
    seek_bytes(key, -1);
  }
  void position_at(const std::shared_ptr<const TableSnapshot>& snapshot, RecordPlace place) {
    adopt(snapshot);
    std::size_t ordinal = 0;
    for (const auto number : db().chain()) {
      if (number == place.block) break;
      // Counts the records of the blocks before the wanted one: after blocks of 5 and 4 records,
      // slot 2 gets ordinal 11. This reads each of those blocks.
      ordinal += static_cast<std::size_t>(std::max(0, db().read_block(number).records));
    }
    DataBlock block = db().read_block(place.block);
    if (place.slot >= block.records) throw DatabaseError(db().name() + ": the written record is not where it was put");
    set(std::move(block), place.slot, ordinal + static_cast<std::size_t>(place.slot));
  }
  void position_at_ordinal(const std::shared_ptr<const TableSnapshot>& snapshot, std::size_t ordinal) {
    adopt(snapshot);
    std::size_t before = 0;
    for (const auto number : db().chain()) {
      DataBlock block = db().read_block(number);
      // With blocks of 3 and 4 records, ordinal 5 is not below 3 but is below 7, so it is slot 2
      // of the second block.
      if (ordinal < before + static_cast<std::size_t>(block.records)) {
        const int slot = static_cast<int>(ordinal - before);
        set(std::move(block), slot, ordinal);
        return;
      }
      before += static_cast<std::size_t>(block.records);
    }
    // The ordinal lies past the last record, as it does after the last record was removed.
    to_end();
  }
  // Touches no table data, so it also works on a new cursor that has no snapshot yet. A later
  // prior() goes to last(), which takes one.
  void to_end() {
    state_ = State::After;
    block_.reset();
  }

 private:
  enum class State { Before, On, After };
  const TableFile& db() const { return *snapshot_->db; }

  // Blocks read ahead belong to the old state and are dropped. block_ is left alone and still
  // holds old bytes, so the caller must move on before reading the record.
  void adopt(const std::shared_ptr<const TableSnapshot>& snapshot) {
    if (snapshot_ == snapshot) return;
    snapshot_ = snapshot;
    ahead_.clear();
    blob_fields_.clear();
    for (std::size_t i = 0; i < db().slots().size(); ++i) {
      const auto& slot = db().slots()[i];
      if (!is_blob_type(slot.def.type)) continue;
      blob_fields_.push_back(i);
    }
    decoded_.assign(db().slots().size(), Value{});
    have_.assign(db().slots().size(), 0);
  }
  // The next record lies in a block read ahead along the chain and needs nothing from the .MB:
  // moves there without locking (the blocks were read together with the current one).
  bool next_from_ahead() {
    std::uint32_t number = block_->head.next;
    std::size_t i = 0;
    // Passes over blocks without records while the numbers still follow the chain. Nothing is
    // taken out yet, so a false return leaves ahead_ as it was for take_forward.
    while (i < ahead_.size() && number != 0 && ahead_[i].number == number && ahead_[i].records == 0) {
      number = ahead_[i].head.next;
      ++i;
    }
    if (i >= ahead_.size() || number == 0 || ahead_[i].number != number) return false;
    // The block stays in ahead_, and next() picks it up again once it holds the lock.
    if (needs_blob_file(ahead_[i].record(0))) return false;
    DataBlock block = std::move(ahead_[i]);
    // Drops the empty blocks that were passed over and the one just moved out, i + 1 in all.
    for (std::size_t dropped = 0; dropped <= i; ++dropped) ahead_.pop_front();
    set(std::move(block), 0, ordinal_ + 1);
    return true;
  }
  // Block `number` of the chain walked forward: from what was read ahead, else read now with
  // the blocks that follow it (more each time, up to kReadAheadBytes).
  DataBlock take_forward(std::uint32_t number, bool read_ahead) {
    // After a move backwards or a search, the blocks read ahead may not start with the one wanted.
    // They are then replaced by a new run.
    if (ahead_.empty() || ahead_.front().number != number) {
      if (!read_ahead) return db().read_block(number);
      auto blocks = db().read_chain(number, std::min(ahead_blocks_, db().blocks_per_read()), &spare_buffers_);
      // Runs grow from 4 to 8 to 16 blocks and so on up to the limit, so looking at a few records
      // reads little and a long walk needs few reads.
      ahead_blocks_ = std::min(ahead_blocks_ * 2, db().blocks_per_read());
      ahead_.assign(std::make_move_iterator(blocks.begin()), std::make_move_iterator(blocks.end()));
    }
    DataBlock block = std::move(ahead_.front());
    ahead_.pop_front();
    return block;
  }
  // Decodes a field the first time it is asked for and marks it in have_. set_slot clears the
  // marks, so a value lasts for one record.
  const Value& decode_once(std::size_t field) const {
    if (!have_[field]) {
      decoded_[field] = db().decode_field(current_bytes(), field);
      have_[field] = 1;
    }
    return decoded_[field];
  }
  // A record whose value lies partly in the .MB can only be decoded under the lock (unless the
  // .MB was read whole with the table's state).
  bool needs_blob_file(std::span<const std::uint8_t> bytes) const {
    // The snapshot already holds the whole .MB, so no record needs the lock.
    if (snapshot_->blobs_in_memory) return false;
    for (const std::size_t field : blob_fields_) {
      if (!blob_in_record(bytes, db().slots()[field])) return true;
    }
    return false;
  }
  // The first record whose leading fields are >= key (false at the end).
  bool seek_bytes(std::span<const std::uint8_t> wanted, int fields) {
    const KeyOrder& order = db().key_order();
    std::uint32_t number = 0;
    if (snapshot_->px) {
      number = snapshot_->px->find_block(wanted, fields);
    } else {
      // Without a .PX the chain is scanned for the last block that starts below the key. With
      // blocks starting at 10, 20 and 30, a search for 20 picks the first one, because records
      // equal in the leading fields may begin at its end.
      for (const auto candidate : db().chain()) {
        const DataBlock block = db().read_block(candidate);
        if (block.records == 0) continue;
        // The first block with records is taken whatever it starts with, since a key below all
        // records still has to land on the first one.
        if (number != 0 && compare_keys(order, block.record(0), wanted, fields) >= 0) break;
        number = candidate;
      }
    }
    // No block qualifies, as in a table without records.
    if (number == 0) {
      to_end();
      return false;
    }
    DataBlock block = db().read_block(number);
    int slot = 0;
    while (slot < block.records && compare_keys(order, block.record(slot), wanted, fields) < 0) ++slot;
    if (slot < block.records) {
      set(std::move(block), slot, 0);
      return true;
    }
    // The key lies at the start of a following block: a search reads just that one.
    return enter_forward(block.head.next, 0, false);
  }
  // The move of next() or prior() in a table that changed since the current record was read.
  bool move_from_anchor(const std::shared_ptr<const TableSnapshot>& fresh, bool forward) {
    // The bytes are copied because current_bytes() points into block_, which the moves below
    // replace.
    const std::vector<std::uint8_t> anchor(current_bytes().begin(), current_bytes().end());
    const std::size_t ordinal = ordinal_;
    adopt(fresh);
    const KeyOrder& order = db().key_order();
    if (order.slots.empty()) {
      // There is nothing before position 0, and ordinal - 1 would wrap to a huge number.
      if (!forward && ordinal == 0) {
        state_ = State::Before;
        block_.reset();
        return false;
      }
      // Records without a key can be found again only by position: going forward from 4 looks for
      // 5 in the table as it is now, whatever was put in or taken out before it.
      position_at_ordinal(fresh, forward ? ordinal + 1 : ordinal - 1);
      return state_ == State::On;
    }
    const bool found = seek_bytes(anchor, -1);
    if (forward) {
      // If the current record is still there, the next one follows it. If it was deleted, the
      // search already stands on the next one: with 20 gone from 10, 20, 30 it stops at 30, and
      // another step would skip that record.
      if (found && compare_keys(order, current_bytes(), anchor) == 0) return next_in_view();
      return found;
    }
    // Nothing is as great as the old key any more, so the last record is the one before it.
    if (!found) return enter_last();
    return prior_in_view();
  }
  // The move of next() for a caller that already holds the view and has just placed the cursor in
  // it; it asks for no lock itself.
  bool next_in_view() {
    if (slot_ + 1 < block_->records) {
      set_slot(slot_ + 1, ordinal_ + 1);
      return true;
    }
    return enter_forward(block_->head.next, ordinal_ + 1);
  }
  bool prior_in_view() {
    if (slot_ > 0) {
      set_slot(slot_ - 1, ordinal_ - 1);
      return true;
    }
    return enter_backward(block_->head.prev, ordinal_ - 1);
  }
  bool enter_forward(std::uint32_t number, std::size_t ordinal, bool read_ahead = true) {
    // Blocks without records are passed over. The step limit ends the walk if the links run in a
    // circle, and the cursor then goes to the end.
    for (std::uint32_t steps = 0; number != 0 && steps <= db().blocks_in_file(); ++steps) {
      DataBlock block = take_forward(number, read_ahead);
      if (block.records > 0) {
        set(std::move(block), 0, ordinal);
        return true;
      }
      number = block.head.next;
    }
    to_end();
    return false;
  }
  // Enters a block at its last record, so the ordinal passed in must be that of the last record.
  // When no block before it has records, the cursor ends up before the first one.
  bool enter_backward(std::uint32_t number, std::size_t ordinal) {
    for (std::uint32_t steps = 0; number != 0 && steps <= db().blocks_in_file(); ++steps) {
      DataBlock block = db().read_block(number);
      if (block.records > 0) {
        const int last = block.records - 1;
        set(std::move(block), last, ordinal);
        return true;
      }
      number = block.head.prev;
    }
    state_ = State::Before;
    block_.reset();
    return false;
  }
  bool enter_last() {
    const std::size_t total = db().header().record_count;
    // With 7 records the last one has ordinal 6. In an empty table 0 is passed, so the subtraction
    // cannot wrap.
    const bool found = enter_backward(db().header().last_block, total > 0 ? total - 1 : 0);
    // enter_backward leaves the cursor before the first record when it finds none, but a failed
    // move to the last one must leave it at the end.
    if (!found) to_end();
    return found;
  }
  void set(DataBlock block, int slot, std::size_t ordinal) {
    // The buffer of the block left behind is kept for the next run, up to one run's worth, so a
    // long walk can reuse memory.
    if (block_ && spare_buffers_.size() < db().blocks_per_read()) spare_buffers_.push_back(std::move(block_->bytes));
    // The block must be in place before set_slot, which may decode blob fields from it.
    block_ = std::move(block);
    state_ = State::On;
    set_slot(slot, ordinal);
  }
  // Fields are decoded from the block's bytes when first asked for. Blob values from a .MB on
  // disk are read at once, while the lock that keeps it as it is may be held.
  void set_slot(int slot, std::size_t ordinal) {
    slot_ = slot;
    ordinal_ = ordinal;
    // The marks are cleared after the slot is set and before anything is decoded; otherwise the
    // values of the record before would be returned for this one.
    std::fill(have_.begin(), have_.end(), 0);
    if (!snapshot_->blobs_in_memory) {
      for (const std::size_t field : blob_fields_) decode_once(field);
    }
  }

  const ParadoxTable* owner_;
  std::shared_ptr<const TableSnapshot> snapshot_;
  std::vector<std::size_t> blob_fields_;
  std::optional<DataBlock> block_;
  std::deque<DataBlock> ahead_;  // the blocks that follow block_ along the chain, read with it
  std::vector<std::vector<std::uint8_t>> spare_buffers_;  // of blocks left behind, for the next run
  // Doubles with each run read ahead, and nothing sets it back to 4 for the life of the cursor.
  std::size_t ahead_blocks_ = 4;
  int slot_ = 0;
  std::size_t ordinal_ = 0;  // records before the current one (kept for unkeyed tables)
  State state_ = State::Before;
  mutable Record decoded_;
  mutable std::vector<char> have_;  // which fields of decoded_ belong to the current record
};

// Any other order: over all records, loaded at once under the lock. first, last and seek start
// from the table as it is now; next and prior go on in what was loaded.
class OrderedCursor final : public ParadoxCursor {
 public:
  // The caller must hold a view of this snapshot, since its records may be read from the files
  // here.
  OrderedCursor(const ParadoxTable* owner, std::string name, std::shared_ptr<const TableSnapshot> snapshot)
      : owner_(owner), name_(std::move(name)) {
    adopt(snapshot);
  }

  const void* owner() const override { return owner_; }
  bool first() override {
    refresh();
    return move_to(0);
  }
  bool last() override {
    // In an empty table this asks for -1, which is the place before the first record, and returns
    // false.
    refresh();
    return move_to(static_cast<std::ptrdiff_t>(size()) - 1);
  }
  // Positions run from -1, before the first record, to size(), after the last. From -1 this goes
  // to 0, so a new cursor can be walked with next() alone.
  bool next() override {
    if (at_ >= static_cast<std::ptrdiff_t>(size())) return false;
    return move_to(at_ + 1);
  }
  bool prior() override {
    if (at_ < 0) return false;
    return move_to(at_ - 1);
  }
  bool seek(std::span<const Value> key, SeekMode mode) override {
    refresh();
    const auto wanted = encode_key(ordering_->order, key, snapshot_->db->record_size(), snapshot_->def.code_page);
    const int fields = static_cast<int>(key.size());
    const auto& positions = ordering_->positions;
    // Binary search, which relies on the positions being sorted by this same order. With the
    // values 10, 20, 20, 30 a search for 20 stops at 1, the first of the equal ones.
    const auto it = std::partition_point(positions.begin(), positions.end(), [&](std::size_t p) {
      return compare_keys(ordering_->order, loaded_->bytes(p), wanted, fields) < 0;
    });
    if (!move_to(it - positions.begin())) return false;
    if (mode == SeekMode::Exact) return compare_keys(ordering_->order, current_bytes(), wanted, fields) == 0;
    return true;
  }
  bool at_record() const override { return at_ >= 0 && at_ < static_cast<std::ptrdiff_t>(size()); }
  const Record& record() const override {
    if (!at_record()) throw DatabaseError("no current record");
    for (std::size_t field = 0; field < decoded_.size(); ++field) decode_once(field);
    return decoded_;
  }
  const Value& value(int field) const override {
    if (!at_record()) throw DatabaseError("no current record");
    if (field < 0 || static_cast<std::size_t>(field) >= decoded_.size()) throw DatabaseError("field position out of range");
    return decode_once(static_cast<std::size_t>(field));
  }
  std::span<const std::uint8_t> current_bytes() const override { return loaded_->bytes(ordering_->positions[at_]); }
  std::optional<StoredText> stored_text(int field) const override {
    if (at_ < 0 || at_ >= static_cast<std::ptrdiff_t>(size())) return std::nullopt;
    return alpha_text(*snapshot_->db, current_bytes(), field, upper_);
  }
  std::optional<RecordPlace> place() const override {
    if (!at_record()) return std::nullopt;
    return loaded_->places[ordering_->positions[at_]];
  }

  // On the first record that is `target` (by key in keyed tables, by its bytes otherwise).
  void position_on(const Target& target, const KeyOrder& key_order) {
    // Looks through the records one after another. In an unkeyed table identical records cannot be
    // told apart by their bytes, so the first of them is taken.
    const auto& positions = ordering_->positions;
    for (std::size_t i = 0; i < positions.size(); ++i) {
      const auto bytes = loaded_->bytes(positions[i]);
      const bool same = key_order.slots.empty() ? std::ranges::equal(bytes, target.bytes)
                                                : compare_keys(key_order, bytes, target.bytes) == 0;
      if (same) {
        move_to(static_cast<std::ptrdiff_t>(i));
        return;
      }
    }
    // The record is not in this snapshot, so the cursor goes to the end.
    move_to(static_cast<std::ptrdiff_t>(size()));
  }
  void to_end() { move_to(static_cast<std::ptrdiff_t>(size())); }

 private:
  void adopt(std::shared_ptr<const TableSnapshot> snapshot) {
    snapshot_ = std::move(snapshot);
    // Records and ordering must come from the same snapshot, because the positions count into
    // these records. at_ is left as it was, so after a refresh the caller has to move before it
    // reads.
    loaded_ = owner_->loaded(snapshot_);
    ordering_ = owner_->ordering_for(name_, snapshot_);
    upper_ = &upper_half_utf8(snapshot_->db->header().code_page);
    decoded_.assign(snapshot_->db->slots().size(), Value{});
    have_.assign(decoded_.size(), 0);
  }
  // Fields are decoded when first asked for; blob values from a .MB on disk were read with the
  // records.
  const Value& decode_once(std::size_t field) const {
    if (!have_[field]) {
      const std::size_t record = ordering_->positions[at_];
      const auto& blobs = loaded_->blob_fields;
      // No values were stored when the .MB is in memory or the table has no blobs. The field is
      // then decoded from the record like the others.
      const auto blob = loaded_->blob_values.empty() ? blobs.end() : std::find(blobs.begin(), blobs.end(), field);
      if (blob == blobs.end()) {
        decoded_[field] = snapshot_->db->decode_field(loaded_->bytes(record), field);
      } else {
        // For record 3 with two blob fields, the second one is at 3 * 2 + 1 = 7.
        decoded_[field] = loaded_->blob_values[record * blobs.size() + static_cast<std::size_t>(blob - blobs.begin())];
      }
      have_[field] = 1;
    }
    return decoded_[field];
  }
  void refresh() {
    // The view is held until adopt has read what it needs. After that, next and prior work from
    // memory without a lock.
    ReadView view = owner_->view();
    if (view.snapshot != snapshot_) adopt(view.snapshot);
  }
  std::size_t size() const { return ordering_->positions.size(); }
  bool move_to(std::ptrdiff_t at) {
    // With 3 records at_ stays within -1 to 3, so moving on at either end does not run away from
    // it.
    at_ = std::clamp<std::ptrdiff_t>(at, -1, static_cast<std::ptrdiff_t>(size()));
    std::fill(have_.begin(), have_.end(), 0);
    return at_record();
  }

  const ParadoxTable* owner_;
  std::string name_;
  std::shared_ptr<const TableSnapshot> snapshot_;
  std::shared_ptr<const LoadedRecords> loaded_;
  std::shared_ptr<const Ordering> ordering_;
  const UpperHalfUtf8* upper_ = nullptr;
  std::ptrdiff_t at_ = -1;
  mutable Record decoded_;
  mutable std::vector<char> have_;  // which fields of decoded_ belong to the current record
};

ParadoxTable::ParadoxTable(TableLocation location, OpenOptions options, std::shared_ptr<LockRegistry> registry)
    : location_(std::move(location)), options_(std::move(options)), registry_(std::move(registry)),
      locks_(lock_files_for(location_.db, options_.control_folder)), journal_(journal_path_for(location_.db)) {
  // The first view reads the files, so a missing password or a damaged table file makes the
  // constructor throw.
  const ReadView first = view();
  def_ = first.snapshot->def;
}

// Takes the exclusive lock itself, so the caller must have let go of its shared one. The counter
// moves only if something was rolled back, because only then do the files differ.
void ParadoxTable::recover() const {
  LockRegistry::Hold hold = registry_->acquire(locks_, LockMode::Exclusive);
  if (roll_back(journal_)) registry_->bump_change_counter(locks_);
}

void ParadoxTable::reload() const {
  // The first read uses the files found when the table was opened; later ones look again, since
  // a change may have added or removed index files.
  auto snapshot = open_snapshot(snapshot_ ? locate_beside(location_.db) : location_, options_.passwords, true);
  // At the first read def_ is not filled in yet, so there is nothing to compare with. On a
  // mismatch this throws before the cached state is replaced.
  if (snapshot_ && (snapshot->def.fields != def_.fields || snapshot->def.key_field_count != def_.key_field_count)) {
    throw DatabaseError(location_.db.filename().string() + ": the table's structure was changed meanwhile");
  }
  // Cursors still on the old snapshot keep it alive through their own pointers. Records and
  // orderings derived from it are dropped here.
  snapshot_ = std::move(snapshot);
  loaded_.reset();
  orderings_.clear();
}

// Every read of the table starts here. The counter is read under the lock, so no writer can change
// the files between this look at it and the read.
ReadView ParadoxTable::view() const {
  LockRegistry::Hold hold = registry_->acquire(locks_, LockMode::Shared);
  std::uint64_t counter = registry_->change_counter(locks_);
  if (!snapshot_ || counter != counter_) {
    if (journal_is_hot(journal_)) {
      // A writer was killed in the middle of a change: undo it before reading.
      hold.release();
      // The shared lock was let go first, since recover() needs the exclusive one.
      recover();
      hold = registry_->acquire(locks_, LockMode::Shared);
      // Read again, because the rollback moves the counter and another writer may have come in
      // while no lock was held.
      counter = registry_->change_counter(locks_);
    }
    reload();
    // Set only once reload() has succeeded. If that throws, the old counter stays and the next
    // view tries again.
    counter_ = counter;
  }
  return ReadView{std::move(hold), snapshot_};
}

std::shared_ptr<const LoadedRecords> ParadoxTable::loaded(const std::shared_ptr<const TableSnapshot>& snapshot) const {
  if (snapshot == snapshot_) {
    // Only the table's current snapshot is cached. Blob values are read along with the records
    // unless the snapshot has the .MB in memory, because later there is no lock to read them
    // under.
    if (!loaded_) loaded_ = std::make_shared<const LoadedRecords>(load_records(*snapshot->db, !snapshot->blobs_in_memory));
    return loaded_;
  }
  return std::make_shared<const LoadedRecords>(load_records(*snapshot->db, !snapshot->blobs_in_memory));
}

// Decides between walking the chain and loading all records. For a key on fields A and B, an index
// on A or on A and B has the order of the chain, while one on B alone does not.
bool ParadoxTable::is_primary_order(std::string_view name) const {
  if (name.empty()) return true;
  if (def_.key_field_count == 0) return false;
  std::vector<std::string> fields;
  bool ignore_case = false;
  for (const auto& index : def_.indexes) {
    if (same_name(index.name, name)) {
      fields = index.fields;
      ignore_case = index.case_insensitive;
    }
  }
  if (fields.empty()) {
    std::string_view field = name;
    const auto named = [&](std::string_view n) {
      return std::any_of(def_.fields.begin(), def_.fields.end(), [&](const FieldDef& f) { return same_name(f.name, n); });
    };
    if (!named(field) && field.size() > 1 && (field[0] == 'I' || field[0] == 'i')) field.remove_prefix(1);
    if (!named(field)) return false;
    fields = {std::string(field)};
  }
  // An index that ignores case sorts differently from the key even on the same fields, so it needs
  // an ordering of its own.
  if (ignore_case || fields.size() > static_cast<std::size_t>(def_.key_field_count)) return false;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!same_name(fields[i], def_.fields[i].name)) return false;
  }
  return true;
}

std::shared_ptr<const Ordering> ParadoxTable::ordering_for(std::string_view name,
                                                           const std::shared_ptr<const TableSnapshot>& snapshot_ptr) const {
  // The cache belongs to the table's current snapshot. For another one the ordering is worked out
  // afresh and not kept.
  const bool own = snapshot_ptr == snapshot_;
  if (own) {
    for (const auto& [key, ordering] : orderings_) {
      if (same_name(key, name)) return ordering;
    }
  }
  const TableSnapshot& snapshot = *snapshot_ptr;
  const auto records = loaded(snapshot_ptr);
  auto ordering = std::make_shared<Ordering>();
  const TableFile& db = *snapshot.db;
  ordering->order.code_page = db.header().code_page;
  ordering->order.kind = db.key_order().kind;
  const auto slot_of = [&](std::string_view field) -> const FieldSlot* {
    for (const auto& slot : db.slots()) {
      if (same_name(slot.def.name, field)) return &slot;
    }
    return nullptr;
  };
  const SecondaryIndex* index = nullptr;
  for (const auto& candidate : snapshot.indexes) {
    if (same_name(candidate.def.name, name)) index = &candidate;
  }
  if (index != nullptr) {
    for (const auto& field : index->def.fields) ordering->order.slots.push_back(*slot_of(field));
    if (index->def.case_insensitive) ordering->order.kind = SortKind::International;
    std::vector<std::span<const std::uint8_t>> keys;
    keys.reserve(records->size());
    // The keys here and the blocks below are listed in the order of the records, so entry i of
    // both describes record i.
    for (std::size_t i = 0; i < records->size(); ++i) keys.push_back(records->bytes(i).first(static_cast<std::size_t>(db.key_length())));
    std::vector<std::uint16_t> blocks;
    blocks.reserve(records->size());
    for (const RecordPlace& place : records->places) blocks.push_back(place.block);
    // When the index file gives no order, the positions stay empty and the sort below takes over.
    if (auto order = order_from_index(*index->data, db, keys, blocks)) ordering->positions = std::move(*order);
  } else {
    const FieldSlot* slot = slot_of(name);
    if (slot == nullptr && name.size() > 1 && (name[0] == 'I' || name[0] == 'i')) slot = slot_of(name.substr(1));
    if (slot == nullptr) throw DatabaseError(db.name() + ": no index '" + std::string(name) + "'");
    if (is_blob_type(slot->def.type)) throw DatabaseError(db.name() + ": cannot order by the blob field '" + slot->def.name + "'");
    ordering->order.slots.push_back(*slot);
  }
  if (ordering->positions.empty() && records->size() > 0) {
    // No usable index file: ordered here, ties in key (physical) order.
    ordering->positions.resize(records->size());
    // Starts from physical order, and the stable sort leaves equal records in it.
    std::iota(ordering->positions.begin(), ordering->positions.end(), 0);
    std::stable_sort(ordering->positions.begin(), ordering->positions.end(), [&](std::size_t a, std::size_t b) {
      return compare_keys(ordering->order, records->bytes(a), records->bytes(b)) < 0;
    });
  }
  // Stored only when complete, so a failure above leaves no half-built ordering in the cache.
  if (own) orderings_.emplace_back(std::string(name), ordering);
  return ordering;
}

std::int64_t ParadoxTable::record_count() const {
  const ReadView current = view();
  return current.snapshot->db->header().record_count;
}

// The caller must hold the view. A chain cursor takes its snapshot at the first move, whereas an
// ordered one loads its records now.
std::unique_ptr<Cursor> ParadoxTable::make_cursor(std::string_view index_name, const ReadView& current) const {
  if (is_primary_order(index_name)) return std::make_unique<ChainCursor>(this);
  return std::make_unique<OrderedCursor>(this, std::string(index_name), current.snapshot);
}

std::unique_ptr<Cursor> ParadoxTable::cursor(std::string_view index_name) {
  const ReadView current = view();
  // The ordering is kept in the cache, so the cursor made below finds it ready and does not work
  // it out again.
  if (!is_primary_order(index_name)) ordering_for(index_name, current.snapshot);  // an unknown name throws here
  return make_cursor(index_name, current);
}

// A copy of the record a cursor stands on, with its place. It is taken before the change locks the
// table and is used to find the record again in the fresh state.
struct Identity {
  std::vector<std::uint8_t> bytes;
  std::optional<RecordPlace> place;
};

Identity identify(const Cursor& at, const void* owner) {
  const auto* cursor = dynamic_cast<const ParadoxCursor*>(&at);
  // at_record() is tested before the bytes are asked for, since current_bytes() needs a current
  // record. A cursor of another table is refused even if its records look alike.
  if (cursor == nullptr || cursor->owner() != owner || !at.at_record()) {
    throw DatabaseError("no current record of this table");
  }
  const auto bytes = cursor->current_bytes();
  return Identity{std::vector<std::uint8_t>(bytes.begin(), bytes.end()), cursor->place()};
}

template <typename Edit>
std::unique_ptr<Cursor> ParadoxTable::change(std::string_view index_name, Edit edit) {
  LockRegistry::Hold hold = registry_->acquire(locks_, LockMode::Exclusive);
  // Does what recover() does, but under the exclusive lock already held here. The counter is
  // bumped before view(), so that call reads the restored files.
  if (roll_back(journal_)) registry_->bump_change_counter(locks_);
  // Asks for the shared lock while this same table holds the exclusive one, so the registry has to
  // let the two stand together.
  const ReadView fresh = view();
  Target target;
  {
    ChangeSet change(location_.db.parent_path());
    std::vector<std::string> suffixes;
    // The writer is given the suffixes of the indexes in the snapshot, and an index file that
    // could not be read is not among them.
    for (const auto& index : fresh.snapshot->indexes) suffixes.push_back(index.suffix);
    TableWriter writer(change, fresh.snapshot->location, suffixes);
    // If the edit throws, neither flush nor commit is reached. It also works out the target, since
    // only here are both the writer and the state before the change at hand.
    target = edit(writer, fresh);
    writer.flush();
    // The counter bump is handed to commit. Once it has moved, view() in positioned() and in other
    // tables on the same files reads them again.
    change.commit(journal_, [&] { registry_->bump_change_counter(locks_); });
  }
  // The exclusive lock is still held, so no other writer can move the record before the cursor
  // stands on it.
  return positioned(index_name, target);
}

std::unique_ptr<Cursor> ParadoxTable::positioned(std::string_view index_name, const Target& target) {
  const ReadView current = view();
  if (is_primary_order(index_name)) {
    auto cursor = std::make_unique<ChainCursor>(this);
    // The order of these tests matters: a keyed table goes by the key even though an insert also
    // gives a place. In an unkeyed table a removal gives an ordinal, and an insert or update gives
    // a place.
    if (target.at_end) cursor->to_end();
    else if (def_.key_field_count > 0) cursor->position_on_key(current.snapshot, target.bytes);
    else if (target.ordinal) cursor->position_at_ordinal(current.snapshot, *target.ordinal);
    else if (target.place) cursor->position_at(current.snapshot, *target.place);
    else cursor->to_end();
    return cursor;
  }
  auto cursor = std::make_unique<OrderedCursor>(this, std::string(index_name), current.snapshot);
  // An ordered cursor ignores place and ordinal and looks for the record itself, by its key or,
  // without one, by its bytes.
  if (target.at_end) cursor->to_end();
  else cursor->position_on(target, current.snapshot->db->key_order());
  return cursor;
}

std::unique_ptr<Cursor> ParadoxTable::insert(const Record& record, std::string_view index_name) {
  return change(index_name, [&](TableWriter& writer, const ReadView&) {
    auto written = writer.insert(record);
    return Target{std::move(written.bytes), written.place, std::nullopt, false};
  });
}

std::unique_ptr<Cursor> ParadoxTable::update(const Cursor& at, const Record& record, std::string_view index_name) {
  // Taken before the lock, from what the caller's cursor last read. The writer then has to find
  // that same record in the table as it is now.
  const Identity identity = identify(at, this);
  return change(index_name, [&](TableWriter& writer, const ReadView&) {
    const auto place = writer.find(identity.bytes, identity.place);
    // Throwing here leaves the table unchanged, because nothing has been committed yet.
    if (!place) throw DatabaseError(location_.db.filename().string() + ": " + kChangedByOther);
    auto written = writer.update(*place, record);
    return Target{std::move(written.bytes), written.place, std::nullopt, false};
  });
}

std::unique_ptr<Cursor> ParadoxTable::remove(const Cursor& at, std::string_view index_name) {
  const Identity identity = identify(at, this);
  return change(index_name, [&](TableWriter& writer, const ReadView& fresh) {
    const auto place = writer.find(identity.bytes, identity.place);
    if (!place) throw DatabaseError(location_.db.filename().string() + ": " + kChangedByOther);
    Target following;
    // The end is the default, so a removed record that has no successor leaves the cursor there.
    following.at_end = true;
    if (is_primary_order(index_name)) {
      if (writer.records().keyed()) {
        // The record that follows is looked up and copied before the removal, while the place
        // still leads to it.
        if (const auto next = writer.records().next(*place)) {
          const auto bytes = writer.records().at(*next);
          following = Target{std::vector<std::uint8_t>(bytes.begin(), bytes.end()), std::nullopt, std::nullopt, false};
        }
      } else {
        // Unkeyed: the record that follows takes the removed one's position.
        std::size_t ordinal = 0;
        // Counts the records before the removed one. For the third of five this gives 2, and once
        // it is gone position 2 holds what was the fourth.
        for (auto p = writer.records().first(); p && !(*p == *place); p = writer.records().next(*p)) ++ordinal;
        following = Target{{}, std::nullopt, ordinal, false};
      }
    } else {
      // In another order the successor is not the next record in the file, so it is taken from the
      // ordering of the state before the change.
      const auto ordering = ordering_for(index_name, fresh.snapshot);
      const auto records = loaded(fresh.snapshot);
      const auto& positions = ordering->positions;
      for (std::size_t i = 0; i < positions.size(); ++i) {
        // Records are matched by place and not by bytes, so identical records are not confused
        // here.
        if (records->places[positions[i]] == *place) {
          if (i + 1 < positions.size()) {
            const auto bytes = records->bytes(positions[i + 1]);
            following = Target{std::vector<std::uint8_t>(bytes.begin(), bytes.end()), std::nullopt, std::nullopt, false};
          }
          break;
        }
      }
    }
    writer.remove(*place);
    return following;
  });
}

// A write scope's hold on some tables.
class ParadoxWriteLock final : public WriteLock {
 public:
  explicit ParadoxWriteLock(std::shared_ptr<LockRegistry> registry) : registry_(std::move(registry)) {}
  void add(LockRegistry::Hold hold) { holds_.push_back(std::move(hold)); }

 private:
  // Members are destroyed from the last to the first, so it must stay declared above holds_.
  std::shared_ptr<LockRegistry> registry_;  // outlives the holds
  std::vector<LockRegistry::Hold> holds_;
};

// The tables opened from one storage share one lock registry, and with it the change counters that
// tell them about each other's changes.
class ParadoxStorage final : public Storage {
 public:
  std::unique_ptr<StoredTable> open(std::string_view folder, std::string_view file_name,
                                    const OpenOptions& options) override {
    const auto location = locate_table(folder, file_name);
    if (!location) {
      throw DatabaseError("table " + std::string(file_name) + " not found in folder '" + std::string(folder) + "'");
    }
    return std::make_unique<ParadoxTable>(*location, options, registry_);
  }

  void create(std::string_view folder, std::string_view file_name, const TableDef& def,
              std::span<const Record> records) override {
    const TableLocation location = location_for_create(folder, file_name);
    BuildRequest request;
    request.def = def;
    request.table_file_name = location.db.filename().string();
    request.records.assign(records.begin(), records.end());
    // The new files are built in full before the lock is taken, so a definition or record that
    // cannot be built leaves the existing table as it was.
    const BuiltTable built = build_table(request);
    const auto locks = lock_files_for(location.db, {});
    LockRegistry::Hold hold = registry_->acquire(locks, LockMode::Exclusive);
    // A journal of the table being replaced must never be applied to the new one.
    std::error_code ignored;
    std::filesystem::remove(journal_path_for(location.db), ignored);
    replace_table_files(location, built.files);
    // Tables already open on these files see the new counter at their next view and read them
    // again. It is bumped after the files are replaced and while the lock is still held.
    registry_->bump_change_counter(locks);
  }

  std::unique_ptr<WriteLock> lock_for_writing(std::span<const TableRef> tables, const OpenOptions& options) override {
    std::vector<std::pair<TableLockFiles, std::filesystem::path>> wanted;
    for (const auto& table : tables) {
      const auto location = locate_table(table.folder, table.file_name);
      if (!location) continue;  // nothing to protect: opening it fails anyway
      wanted.emplace_back(lock_files_for(location->db, options.control_folder), journal_path_for(location->db));
    }
    // Taking the locks in one fixed order keeps two scopes from waiting for each other, as they
    // could if one took A then B and the other B then A. Sorting also brings repeats together for
    // the unique below.
    std::sort(wanted.begin(), wanted.end(), [](const auto& a, const auto& b) { return a.first.identity < b.first.identity; });
    // A table named twice is locked once.
    wanted.erase(std::unique(wanted.begin(), wanted.end(),
                             [](const auto& a, const auto& b) { return a.first.identity == b.first.identity; }),
                 wanted.end());
    auto lock = std::make_unique<ParadoxWriteLock>(registry_);
    for (const auto& [locks, journal] : wanted) {
      // If a later table cannot be locked, the exception destroys the lock object, and with it the
      // holds gathered so far.
      lock->add(registry_->acquire(locks, LockMode::Exclusive));
      // What a killed writer left is undone now, so the scope starts from whole tables.
      if (roll_back(journal)) registry_->bump_change_counter(locks);
    }
    return lock;
  }

 private:
  std::shared_ptr<LockRegistry> registry_ = std::make_shared<LockRegistry>();
};

}  // namespace
}  // namespace tessaro::paradox

namespace tessaro::paradox {

// Each call makes a storage with a lock registry of its own.
std::unique_ptr<Storage> make_paradox_storage() {
  return std::make_unique<paradox::ParadoxStorage>();
}

}  // namespace tessaro::paradox
