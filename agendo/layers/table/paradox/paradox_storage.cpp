#include "agendo/layers/table/paradox/paradox_storage.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <numeric>
#include <optional>

#include "agendo/common/errors.h"
#include "agendo/layers/table/paradox/encryption.h"
#include "agendo/layers/table/paradox/field_codec.h"
#include "agendo/layers/table/paradox/lock_file.h"
#include "agendo/layers/table/paradox/table_builder.h"
#include "agendo/layers/table/storage.h"

namespace agendo::table::paradox {
namespace {

constexpr std::chrono::milliseconds kLockWait{3000};

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::unique_ptr<FileSource> open_optional(const TableLocation& location, const std::string& ext) {
  const auto it = location.companions.find(ext);
  if (it == location.companions.end()) return nullptr;
  return open_file_source(it->second);
}

}  // namespace

std::shared_ptr<TableSnapshot> open_snapshot(const TableLocation& location,
                                             const std::vector<std::string>& passwords,
                                             bool require_password) {
  auto snapshot = std::make_shared<TableSnapshot>();
  snapshot->location = location;
  auto db_source = open_file_source(location.db);
  std::unique_ptr<FileSource> mb;
  try {
    mb = open_optional(location, "MB");
  } catch (const DatabaseError& error) {
    snapshot->problems.push_back(error.what());
  }
  snapshot->db = std::make_unique<TableFile>(std::move(db_source), std::move(mb));
  const TableFile& db = *snapshot->db;
  const FileHeader& h = db.header();
  if (h.file_type != FileType::KeyedTable && h.file_type != FileType::UnkeyedTable) {
    throw_corrupt(FilePlace{db.name(), -1, 4}, "not a table file");
  }
  if (h.is_encrypted() && (require_password || !passwords.empty())) {
    const bool known = std::any_of(passwords.begin(), passwords.end(),
                                   [&](const std::string& p) { return password_key(p) == h.key; });
    if (!known) throw DatabaseError(db.name() + ": the table is password-protected; no valid password given");
  }
  TableDef& def = snapshot->def;
  def.fields = h.fields;
  def.key_field_count = h.file_type == FileType::KeyedTable ? h.key_field_count : 0;
  def.code_page = h.code_page;
  def.block_size_kb = h.block_size_kb;
  if (def.key_field_count > 0) {
    try {
      if (auto px = open_optional(location, "PX")) {
        snapshot->px = std::make_unique<IndexTreeReader>(
            std::make_unique<TableFile>(std::move(px), nullptr, h.key), db);
      }
    } catch (const DatabaseError& error) {
      snapshot->problems.push_back(error.what());
    }
    for (const auto& [ext, path] : location.companions) {
      if (ext.size() != 3 || ext[0] != 'X') continue;
      try {
        SecondaryIndex index;
        index.suffix = ext.substr(1);
        index.data = std::make_unique<TableFile>(open_file_source(path), nullptr, h.key);
        index.def = read_index_definition(*index.data, db);
        if (std::any_of(snapshot->indexes.begin(), snapshot->indexes.end(),
                        [&](const SecondaryIndex& other) { return same_name(other.def.name, index.def.name); })) {
          continue;
        }
        def.indexes.push_back(index.def);
        snapshot->indexes.push_back(std::move(index));
      } catch (const DatabaseError& error) {
        snapshot->problems.push_back(error.what());
      }
    }
  }
  return snapshot;
}

LoadedRecords load_records(const TableFile& db) {
  LoadedRecords loaded;
  for (const auto number : db.chain()) {
    const DataBlock block = db.read_block(number);
    for (int r = 0; r < block.records; ++r) {
      const auto bytes = block.record(r);
      loaded.records.push_back(db.decode(bytes));
      loaded.bytes.emplace_back(bytes.begin(), bytes.end());
    }
  }
  return loaded;
}

namespace {

class ParadoxTable;

// An order of the loaded records: positions into the physical order, sorted by `order`.
struct Ordering {
  KeyOrder order;
  std::vector<std::size_t> positions;
};

// Key values into a record-sized buffer at the slots of `order`.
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

class ParadoxCursor : public Cursor {
 public:
  virtual const ParadoxTable* owner() const = 0;
  virtual std::span<const std::uint8_t> current_bytes() const = 0;
};

// Primary order: along the block chain, reading one block at a time.
class ChainCursor final : public ParadoxCursor {
 public:
  ChainCursor(const ParadoxTable* owner, std::shared_ptr<const TableSnapshot> snapshot)
      : owner_(owner), snapshot_(std::move(snapshot)) {}

  const ParadoxTable* owner() const override { return owner_; }
  bool first() override { return enter_forward(db().header().first_block); }
  bool last() override {
    const auto chain = db().chain();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      DataBlock block = db().read_block(*it);
      if (block.records > 0) {
        set(std::move(block), block.records - 1);
        return true;
      }
    }
    state_ = State::After;
    return false;
  }
  bool next() override {
    if (state_ == State::Before) return first();
    if (state_ == State::After) return false;
    if (slot_ + 1 < block_->records) {
      set_slot(slot_ + 1);
      return true;
    }
    return enter_forward(block_->head.next);
  }
  bool prior() override {
    if (state_ == State::After) return last();
    if (state_ == State::Before) return false;
    if (slot_ > 0) {
      set_slot(slot_ - 1);
      return true;
    }
    std::uint32_t number = block_->head.prev;
    for (std::uint32_t steps = 0; number != 0 && steps <= db().blocks_in_file(); ++steps) {
      DataBlock block = db().read_block(number);
      if (block.records > 0) {
        const int last = block.records - 1;
        set(std::move(block), last);
        return true;
      }
      number = block.head.prev;
    }
    state_ = State::Before;
    block_.reset();
    return false;
  }
  bool seek(std::span<const Value> key, SeekMode mode) override {
    const KeyOrder& order = db().key_order();
    if (order.slots.empty()) throw DatabaseError(db().name() + ": the table has no primary key");
    const auto wanted = encode_key(order, key, db().record_size(), db().header().code_page);
    const int fields = static_cast<int>(key.size());
    std::uint32_t number = 0;
    if (snapshot_->px) {
      number = snapshot_->px->find_block(wanted, fields);
    } else {
      // No .PX: the last block whose first record is below the key.
      for (const auto candidate : db().chain()) {
        const DataBlock block = db().read_block(candidate);
        if (block.records == 0) continue;
        if (number != 0 && compare_keys(order, block.record(0), wanted, fields) >= 0) break;
        number = candidate;
      }
    }
    if (number == 0) {
      state_ = State::After;
      return false;
    }
    DataBlock block = db().read_block(number);
    int slot = 0;
    while (slot < block.records && compare_keys(order, block.record(slot), wanted, fields) < 0) ++slot;
    bool found = false;
    if (slot < block.records) {
      set(std::move(block), slot);
      found = true;
    } else {
      found = enter_forward(block.head.next);
    }
    if (!found) return false;
    if (mode == SeekMode::Exact) return compare_keys(order, current_bytes(), wanted, fields) == 0;
    return true;
  }
  bool at_record() const override { return state_ == State::On; }
  const Record& record() const override {
    if (state_ != State::On) throw DatabaseError("no current record");
    if (!decoded_) decoded_ = db().decode(current_bytes());
    return *decoded_;
  }
  std::span<const std::uint8_t> current_bytes() const override { return block_->record(slot_); }

  // Positions on the n-th record of a freshly built table (blocks filled in order).
  void position_at(std::size_t position, int per_block) {
    const std::uint32_t number = static_cast<std::uint32_t>(position / per_block + 1);
    DataBlock block = db().read_block(number);
    const int slot = static_cast<int>(position % per_block);
    if (slot >= block.records) throw DatabaseError(db().name() + ": the rewritten table is not laid out as expected");
    set(std::move(block), slot);
  }
  void position_at_end() { state_ = State::After; }

 private:
  enum class State { Before, On, After };
  const TableFile& db() const { return *snapshot_->db; }
  bool enter_forward(std::uint32_t number) {
    for (std::uint32_t steps = 0; number != 0 && steps <= db().blocks_in_file(); ++steps) {
      DataBlock block = db().read_block(number);
      if (block.records > 0) {
        set(std::move(block), 0);
        return true;
      }
      number = block.head.next;
    }
    state_ = State::After;
    block_.reset();
    return false;
  }
  void set(DataBlock block, int slot) {
    block_ = std::move(block);
    state_ = State::On;
    set_slot(slot);
  }
  void set_slot(int slot) {
    slot_ = slot;
    decoded_.reset();
  }

  const ParadoxTable* owner_;
  std::shared_ptr<const TableSnapshot> snapshot_;
  std::optional<DataBlock> block_;
  int slot_ = 0;
  State state_ = State::Before;
  mutable std::optional<Record> decoded_;
};

// Any other order: over all records, loaded once.
class OrderedCursor final : public ParadoxCursor {
 public:
  OrderedCursor(const ParadoxTable* owner, std::shared_ptr<const LoadedRecords> loaded,
                std::shared_ptr<const Ordering> ordering, int record_size, int code_page)
      : owner_(owner), loaded_(std::move(loaded)), ordering_(std::move(ordering)),
        record_size_(record_size), code_page_(code_page) {}

  const ParadoxTable* owner() const override { return owner_; }
  bool first() override { return move_to(0); }
  bool last() override { return move_to(static_cast<std::ptrdiff_t>(size()) - 1); }
  bool next() override {
    if (at_ >= static_cast<std::ptrdiff_t>(size())) return false;
    return move_to(at_ + 1);
  }
  bool prior() override {
    if (at_ < 0) return false;
    return move_to(at_ - 1);
  }
  bool seek(std::span<const Value> key, SeekMode mode) override {
    const auto wanted = encode_key(ordering_->order, key, record_size_, code_page_);
    const int fields = static_cast<int>(key.size());
    const auto& positions = ordering_->positions;
    const auto it = std::partition_point(positions.begin(), positions.end(), [&](std::size_t p) {
      return compare_keys(ordering_->order, loaded_->bytes[p], wanted, fields) < 0;
    });
    if (!move_to(it - positions.begin())) return false;
    if (mode == SeekMode::Exact) return compare_keys(ordering_->order, current_bytes(), wanted, fields) == 0;
    return true;
  }
  bool at_record() const override { return at_ >= 0 && at_ < static_cast<std::ptrdiff_t>(size()); }
  const Record& record() const override {
    if (!at_record()) throw DatabaseError("no current record");
    return loaded_->records[ordering_->positions[at_]];
  }
  std::span<const std::uint8_t> current_bytes() const override {
    return loaded_->bytes[ordering_->positions[at_]];
  }
  void position_at(std::size_t physical) {
    const auto& positions = ordering_->positions;
    const auto it = std::find(positions.begin(), positions.end(), physical);
    at_ = it - positions.begin();
  }
  void position_at_end() { at_ = static_cast<std::ptrdiff_t>(size()); }

 private:
  std::size_t size() const { return ordering_->positions.size(); }
  bool move_to(std::ptrdiff_t at) {
    at_ = std::clamp<std::ptrdiff_t>(at, -1, static_cast<std::ptrdiff_t>(size()));
    return at_record();
  }
  const ParadoxTable* owner_;
  std::shared_ptr<const LoadedRecords> loaded_;
  std::shared_ptr<const Ordering> ordering_;
  int record_size_;
  int code_page_;
  std::ptrdiff_t at_ = -1;
};

class ParadoxTable final : public StoredTable {
 public:
  ParadoxTable(TableLocation location, OpenOptions options)
      : location_(std::move(location)), options_(std::move(options)) {
    reopen();
  }

  const TableDef& definition() const override { return snapshot_->def; }
  std::int64_t record_count() const override {
    if (loaded_) return static_cast<std::int64_t>(loaded_->records.size());
    return snapshot_->db->header().record_count;
  }

  std::unique_ptr<Cursor> cursor(std::string_view index_name) override {
    if (index_name.empty()) return std::make_unique<ChainCursor>(this, snapshot_);
    auto ordering = ordering_for(index_name, *snapshot_, loaded());
    return std::make_unique<OrderedCursor>(this, loaded_, std::move(ordering),
                                           snapshot_->db->record_size(), snapshot_->def.code_page);
  }

  std::unique_ptr<Cursor> insert(const Record& record, std::string_view index_name) override {
    return change(index_name, [&](const Fresh&, std::vector<Record>& records) {
      records.push_back(record);
      return Target{records.size() - 1, false};
    });
  }

  std::unique_ptr<Cursor> update(const Cursor& at, const Record& record, std::string_view index_name) override {
    return change(index_name, [&](const Fresh& fresh, std::vector<Record>& records) {
      const std::size_t position = find_in(fresh, at);
      records[position] = record;
      return Target{position, false};
    });
  }

  std::unique_ptr<Cursor> remove(const Cursor& at, std::string_view index_name) override {
    return change(index_name, [&](const Fresh& fresh, std::vector<Record>& records) {
      const std::size_t position = find_in(fresh, at);
      // The record that follows it in the wanted order, as a position after the removal.
      Target target{0, true};
      if (index_name.empty()) {
        if (position + 1 < records.size()) target = Target{position, false};
      } else {
        const auto ordering = ordering_for(index_name, *fresh.snapshot, *fresh.loaded);
        const auto& positions = ordering->positions;
        const auto it = std::find(positions.begin(), positions.end(), position);
        if (it != positions.end() && it + 1 != positions.end()) {
          const std::size_t following = *(it + 1);
          target = Target{following > position ? following - 1 : following, false};
        }
      }
      records.erase(records.begin() + static_cast<std::ptrdiff_t>(position));
      return target;
    });
  }

 private:
  struct Fresh {
    std::shared_ptr<TableSnapshot> snapshot;
    std::shared_ptr<const LoadedRecords> loaded;
  };
  struct Target {
    std::size_t position;  // in the records handed to the builder
    bool at_end;
  };

  void reopen() {
    const auto locks = lock_files_for(location_.db, options_.control_folder);
    LockSet lock(locks, LockMode::Shared, kLockWait);
    location_ = locate_beside(location_.db);
    snapshot_ = open_snapshot(location_, options_.passwords, true);
    loaded_.reset();
    orderings_.clear();
  }

  const LoadedRecords& loaded() {
    if (!loaded_) loaded_ = std::make_shared<const LoadedRecords>(load_records(*snapshot_->db));
    return *loaded_;
  }

  std::shared_ptr<const Ordering> ordering_for(std::string_view name, const TableSnapshot& snapshot,
                                               const LoadedRecords& records) {
    const bool own = &snapshot == snapshot_.get();
    if (own) {
      for (const auto& [key, ordering] : orderings_) {
        if (same_name(key, name)) return ordering;
      }
    }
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
      std::vector<std::vector<std::uint8_t>> keys;
      for (const auto& bytes : records.bytes) keys.emplace_back(bytes.begin(), bytes.begin() + db.key_length());
      if (auto order = order_from_index(*index->data, db, keys)) ordering->positions = std::move(*order);
    } else {
      const FieldSlot* slot = slot_of(name);
      if (slot == nullptr && name.size() > 1 && (name[0] == 'I' || name[0] == 'i')) slot = slot_of(name.substr(1));
      if (slot == nullptr) throw DatabaseError(db.name() + ": no index '" + std::string(name) + "'");
      if (is_blob_type(slot->def.type)) throw DatabaseError(db.name() + ": cannot order by the blob field '" + slot->def.name + "'");
      ordering->order.slots.push_back(*slot);
    }
    if (ordering->positions.empty() && !records.bytes.empty()) {
      // No usable index file: ordered here, ties in key (physical) order.
      ordering->positions.resize(records.bytes.size());
      std::iota(ordering->positions.begin(), ordering->positions.end(), 0);
      std::stable_sort(ordering->positions.begin(), ordering->positions.end(), [&](std::size_t a, std::size_t b) {
        return compare_keys(ordering->order, records.bytes[a], records.bytes[b]) < 0;
      });
    }
    if (own) orderings_.emplace_back(std::string(name), ordering);
    return ordering;
  }

  // The record a cursor of this table stands on, in freshly read records.
  std::size_t find_in(const Fresh& fresh, const Cursor& at) const {
    const auto* cursor = dynamic_cast<const ParadoxCursor*>(&at);
    if (cursor == nullptr || cursor->owner() != this || !at.at_record()) {
      throw DatabaseError("no current record of this table");
    }
    const TableFile& db = *fresh.snapshot->db;
    const auto& records = *fresh.loaded;
    if (db.key_length() > 0 && static_cast<std::size_t>(db.record_size()) == cursor->current_bytes().size()) {
      const auto key = cursor->current_bytes().first(db.key_length());
      for (std::size_t i = 0; i < records.bytes.size(); ++i) {
        if (std::equal(key.begin(), key.end(), records.bytes[i].begin())) return i;
      }
    } else {
      const Record& wanted = at.record();
      for (std::size_t i = 0; i < records.records.size(); ++i) {
        if (records.records[i] == wanted) return i;
      }
    }
    throw DatabaseError(db.name() + ": the record was changed or deleted by another user");
  }

  template <typename Edit>
  std::unique_ptr<Cursor> change(std::string_view index_name, Edit edit) {
    std::size_t output = 0;
    bool at_end = false;
    int per_block = 1;
    {
      const auto locks = lock_files_for(location_.db, options_.control_folder);
      LockSet lock(locks, LockMode::Exclusive, kLockWait);
      Fresh fresh;
      fresh.snapshot = open_snapshot(locate_beside(location_.db), options_.passwords, true);
      fresh.loaded = std::make_shared<const LoadedRecords>(load_records(*fresh.snapshot->db));
      std::vector<Record> records = fresh.loaded->records;
      const Target target = edit(fresh, records);

      const FileHeader& h = fresh.snapshot->db->header();
      BuildRequest request;
      request.def = fresh.snapshot->def;
      request.table_file_name = fresh.snapshot->location.db.filename().string();
      request.records = std::move(records);
      request.next_autoinc = h.autoinc + 1;
      request.key = h.key;
      request.sort_order_name = h.sort_order_name.empty() ? sort_order_name_for(h.code_page) : h.sort_order_name;
      request.sort_order = h.sort_order;
      for (const auto& index : fresh.snapshot->indexes) request.index_suffixes.push_back(index.suffix);
      const BuiltTable built = build_table(request);
      replace_table_files(fresh.snapshot->location, built.files);
      per_block = built.records_per_block;
      at_end = target.at_end;
      if (!at_end) {
        const auto it = std::find(built.source.begin(), built.source.end(), target.position);
        output = static_cast<std::size_t>(it - built.source.begin());
        at_end = it == built.source.end();
      }
      location_ = locate_beside(location_.db);
      snapshot_ = open_snapshot(location_, options_.passwords, true);
      loaded_.reset();
      orderings_.clear();
    }
    if (index_name.empty()) {
      auto cursor = std::make_unique<ChainCursor>(this, snapshot_);
      if (at_end) cursor->position_at_end();
      else cursor->position_at(output, per_block);
      return cursor;
    }
    auto ordering = ordering_for(index_name, *snapshot_, loaded());
    auto cursor = std::make_unique<OrderedCursor>(this, loaded_, std::move(ordering),
                                                  snapshot_->db->record_size(), snapshot_->def.code_page);
    if (at_end) cursor->position_at_end();
    else cursor->position_at(output);
    return cursor;
  }

  TableLocation location_;
  OpenOptions options_;
  std::shared_ptr<TableSnapshot> snapshot_;
  std::shared_ptr<const LoadedRecords> loaded_;
  std::vector<std::pair<std::string, std::shared_ptr<const Ordering>>> orderings_;
};

class ParadoxStorage final : public Storage {
 public:
  std::unique_ptr<StoredTable> open(std::string_view folder, std::string_view file_name,
                                    const OpenOptions& options) override {
    const auto location = locate_table(folder, file_name);
    if (!location) {
      throw DatabaseError("table " + std::string(file_name) + " not found in folder '" + std::string(folder) + "'");
    }
    return std::make_unique<ParadoxTable>(*location, options);
  }

  void create(std::string_view folder, std::string_view file_name, const TableDef& def,
              std::span<const Record> records) override {
    const TableLocation location = location_for_create(folder, file_name);
    BuildRequest request;
    request.def = def;
    request.table_file_name = location.db.filename().string();
    request.records.assign(records.begin(), records.end());
    const BuiltTable built = build_table(request);
    const auto locks = lock_files_for(location.db, {});
    LockSet lock(locks, LockMode::Exclusive, kLockWait);
    replace_table_files(location, built.files);
  }
};

}  // namespace
}  // namespace agendo::table::paradox

namespace agendo::table {

std::unique_ptr<Storage> make_paradox_storage() {
  return std::make_unique<paradox::ParadoxStorage>();
}

}  // namespace agendo::table
