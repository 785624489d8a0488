// Tables kept in memory, for the tests of the layers above the file format. Each storage object
// holds its own set of tables, named by folder and file name without regard to case. Records live
// in a map by insertion number (stable addresses); every index is a sorted vector of pointers to
// them, kept up to date on each change. Text fields are ordered as the engine orders them in the
// table's files (its code page and sort order, paradox/text_order.h), so that the layers above
// see the order the office's own tables give.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/text.h"
#include "agendo/table/storage.h"
#include "agendo/table/value_order.h"
#include "paradox/text_order.h"

namespace tessaro::agendo::table {

namespace {

// The number repeats the entry's key in the table's map, so that an index holding only the pointer
// can break ties and a cursor can remember its record.
struct Entry {
  std::uint64_t seq = 0;  // insertion number: the physical order of an unkeyed table
  Record record;
};

// The pointers in the order are kept sorted by less() and searched by bisection. A record's fields
// may therefore change only while its entry is out of every index, between drop() and add().
struct Index {
  const TableDef* def = nullptr;   // the table's (types, code page, sort order)
  std::string name;                // "" for the primary index
  std::vector<int> positions;      // the fields it orders by
  std::vector<int> tie_positions;  // then the primary key (secondary indexes of keyed tables)
  bool ignore_case = false;
  std::vector<Entry*> order;

  // Two values of the field at `position`: text as the table's files order it, the rest by value.
  int compare(const Value& a, const Value& b, int position, bool case_insensitive) const {
    const auto* x = std::get_if<std::string>(&a);
    const auto* y = std::get_if<std::string>(&b);
    // Only two non-null Alpha values take the engine's text order; memo and Bcd texts, and a null
    // on either side, go to compare_values.
    if (x != nullptr && y != nullptr && def->fields[static_cast<std::size_t>(position)].type == FieldType::Alpha)
      return paradox::compare_index_text(*x, *y, *def, case_insensitive);
    return compare_values(a, b, case_insensitive);
  }

  // The first key.size() index fields of `record` against `key`.
  int compare_prefix(const Record& record, std::span<const Value> key) const {
    // A key shorter than the index compares only the leading fields, so the key {5} equals each
    // record whose first index field is 5. Key values beyond the index's fields are ignored, and
    // an empty key equals every record.
    for (std::size_t i = 0; i < key.size() && i < positions.size(); ++i) {
      const int c = compare(record[static_cast<std::size_t>(positions[i])], key[i], positions[i], ignore_case);
      if (c != 0) return c;
    }
    return 0;
  }

  // Strict order of entries: index fields, primary key, insertion number.
  bool less(const Entry* a, const Entry* b) const {
    for (int p : positions) {
      const int c =
          compare(a->record[static_cast<std::size_t>(p)], b->record[static_cast<std::size_t>(p)], p, ignore_case);
      if (c != 0) return c < 0;
    }
    for (int p : tie_positions) {
      // Compared with regard to case even when the index ignores it, as the primary index does.
      const int c = compare(a->record[static_cast<std::size_t>(p)], b->record[static_cast<std::size_t>(p)], p, false);
      if (c != 0) return c < 0;
    }
    // The insertion number is unique, so no two entries are equal and the bisection can find one
    // particular entry among records with the same values.
    return a->seq < b->seq;
  }

  std::size_t position_of(const Entry* entry) const {
    // Gives the entry's own place when it is in the index, otherwise the place where it belongs.
    const auto it = std::lower_bound(order.begin(), order.end(), entry,
                                     [this](const Entry* a, const Entry* b) { return less(a, b); });
    return static_cast<std::size_t>(it - order.begin());
  }

  void add(Entry* entry) { order.insert(order.begin() + static_cast<std::ptrdiff_t>(position_of(entry)), entry); }

  void drop(const Entry* entry) {
    const std::size_t pos = position_of(entry);
    // The pointer check makes dropping an absent entry do nothing. If the record had been changed
    // beforehand, the search could end elsewhere and leave the old pointer in the index.
    if (pos < order.size() && order[pos] == entry) order.erase(order.begin() + static_cast<std::ptrdiff_t>(pos));
  }
};

struct TableData {
  TableDef def;
  std::map<std::uint64_t, Entry> entries;
  std::uint64_t next_seq = 1;
  std::uint64_t version = 0;  // counts changes, so that cursors notice them
  // One counter for the table, shared by all its AutoInc fields.
  std::int64_t next_autoinc = 1;
  // Held by pointer because cursors keep the address of their index, and find_index may make this
  // vector grow while they are in use.
  std::vector<std::unique_ptr<Index>> indexes;  // [0] is the primary index

  Index& primary() { return *indexes.front(); }
};

int field_position(const TableDef& def, std::string_view name) {
  for (std::size_t i = 0; i < def.fields.size(); ++i)
    if (iequals(def.fields[i].name, name)) return static_cast<int>(i);
  return -1;
}

std::unique_ptr<Index> make_index(TableData& data, std::string name, std::vector<int> positions, bool ignore_case) {
  auto index = std::make_unique<Index>();
  index->def = &data.def;
  index->name = std::move(name);
  index->positions = std::move(positions);
  index->ignore_case = ignore_case;
  // The primary index already orders by the key fields, so only named indexes need them as
  // tie-breakers; in a table without a key the loop adds nothing.
  if (!index->name.empty())
    for (int i = 0; i < data.def.key_field_count; ++i) index->tie_positions.push_back(i);
  for (auto& [seq, entry] : data.entries) index->order.push_back(&entry);
  std::sort(index->order.begin(), index->order.end(),
            [&index](const Entry* a, const Entry* b) { return index->less(a, b); });
  return index;
}

// The index of `index_name`: the primary for "", a secondary by name, else the field the name
// names (optionally with a leading "I"), made on first use and kept up to date from then on.
Index& find_index(TableData& data, std::string_view index_name) {
  if (index_name.empty()) return data.primary();
  for (auto& index : data.indexes)
    if (!index->name.empty() && iequals(index->name, index_name)) return *index;
  // An index of that name has gone first, and the field's full name is tried before the "I" is
  // taken off, so a field that itself begins with "I" is found under its own name.
  int field = field_position(data.def, index_name);
  if (field < 0 && index_name.size() > 1 && (index_name.front() == 'I' || index_name.front() == 'i'))
    field = field_position(data.def, index_name.substr(1));
  if (field < 0) throw DatabaseError("Index '" + std::string(index_name) + "' does not exist");
  data.indexes.push_back(make_index(data, std::string(index_name), {field}, false));
  return *data.indexes.back();
}

bool type_fits(const Value& value, FieldType type) {
  switch (type) {
    case FieldType::Alpha:
    case FieldType::Memo:
    case FieldType::FormattedMemo:
    case FieldType::Bcd:
    case FieldType::Blob:
    case FieldType::Ole:
    case FieldType::Graphic:
    case FieldType::Bytes: return std::holds_alternative<std::string>(value);
    case FieldType::Short:
    case FieldType::Long:
    case FieldType::AutoInc: return std::holds_alternative<std::int64_t>(value);
    case FieldType::Number:
    case FieldType::Currency: return std::holds_alternative<double>(value);
    case FieldType::Logical: return std::holds_alternative<bool>(value);
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::Timestamp: return std::holds_alternative<DateTime>(value);
  }
  // Only reached by a type value outside the enumerators above.
  return false;
}

// Has to run before a record is numbered or indexed: the code after it reads fields by position
// without a bounds check and takes AutoInc values as 64-bit integers. Null is accepted in any
// field, key fields included.
void check_record(const TableDef& def, const Record& record) {
  if (record.size() != def.fields.size())
    throw DatabaseError("Record has " + std::to_string(record.size()) + " values, the table " +
                        std::to_string(def.fields.size()) + " fields");
  for (std::size_t i = 0; i < record.size(); ++i)
    if (!is_null(record[i]) && !type_fits(record[i], def.fields[i].type))
      throw DatabaseError("Value of the wrong type for field '" + def.fields[i].name + "'");
}

// Remembers both a position in its index and the insertion number of the record there. The
// position serves for stepping; the number finds the record again once the table's version has
// moved on. Sharing ownership of the table data keeps the index pointer valid even when the
// storage has replaced the table.
class MemoryCursor final : public Cursor {
 public:
  MemoryCursor(std::shared_ptr<TableData> data, Index& index)
      : data_(std::move(data)), index_(&index), version_(data_->version) {}

  // Needs no sync(): the target does not depend on the old position, and move_to() notes the new
  // record's number for later.
  bool first() override { return move_to(0); }
  bool last() override {
    sync();
    // In an empty index size() - 1 would be -1, before the first record; position 0 equals size()
    // and so counts as past the last.
    if (index_->order.empty()) return move_to(0);
    return move_to(static_cast<std::ptrdiff_t>(index_->order.size()) - 1);
  }
  bool next() override {
    sync();
    return move_to(std::min(pos_ + 1, size()));
  }
  bool prior() override {
    sync();
    return move_to(std::max<std::ptrdiff_t>(pos_ - 1, -1));
  }
  bool seek(std::span<const Value> key, SeekMode mode) override {
    sync();
    const auto& order = index_->order;
    // Finds the first record not less than the key. With the values 10, 20, 20, 30 the key 20
    // leads to position 1. The key 25 leads to position 3, where AtOrAfter succeeds and an exact
    // seek returns false, with the cursor left on 30. The key 40 ends past the last record.
    const auto it = std::lower_bound(order.begin(), order.end(), key, [&](const Entry* e, std::span<const Value> k) {
      return index_->compare_prefix(e->record, k) < 0;
    });
    move_to(it - order.begin());
    if (!at_record()) return false;
    return mode == SeekMode::AtOrAfter || index_->compare_prefix(record(), key) == 0;
  }
  bool at_record() const override {
    sync();
    return pos_ >= 0 && pos_ < size();
  }
  const Record& record() const override {
    if (!at_record()) throw DatabaseError("No current record");
    // Refers to the table's own entry: a later update shows through the reference, and removing
    // the record ends its life.
    return index_->order[static_cast<std::size_t>(pos_)]->record;
  }

  const TableData* data() const { return data_.get(); }
  // The entry the cursor is on, or nullptr.
  Entry* entry() const { return at_record() ? index_->order[static_cast<std::size_t>(pos_)] : nullptr; }
  void place_on(const Entry* entry) {
    // Meant for use after a finished change: the entry must already be in the index, and taking
    // over the version first keeps the next sync() from searching again.
    version_ = data_->version;
    if (!entry) {
      move_to(size());
      return;
    }
    move_to(static_cast<std::ptrdiff_t>(index_->position_of(entry)));
  }

 private:
  std::ptrdiff_t size() const { return static_cast<std::ptrdiff_t>(index_->order.size()); }

  bool move_to(std::ptrdiff_t pos) {
    pos_ = pos;
    const bool on_record = pos_ >= 0 && pos_ < size();
    // 0 can stand for "no record" because insertion numbers start at 1.
    seq_ = on_record ? index_->order[static_cast<std::size_t>(pos_)]->seq : 0;
    return on_record;
  }

  // After a change made elsewhere the cursor finds its record again (or stays within bounds).
  void sync() const {
    if (version_ == data_->version) return;
    version_ = data_->version;
    // If a record is inserted ahead of a cursor at position 2, the stored number still finds the
    // cursor's own record and the position becomes 3. If the cursor's record was removed, the
    // position is kept, at most size(), and the record now there is adopted.
    const auto it = seq_ ? data_->entries.find(seq_) : data_->entries.end();
    if (it != data_->entries.end()) {
      pos_ = static_cast<std::ptrdiff_t>(index_->position_of(&it->second));
    } else {
      pos_ = std::min(pos_, size());
      seq_ = pos_ >= 0 && pos_ < size() ? index_->order[static_cast<std::size_t>(pos_)]->seq : 0;
    }
  }

  std::shared_ptr<TableData> data_;
  Index* index_;
  // Mutable, like the two members below, because at_record() and record() are const and yet must
  // catch up with changes.
  mutable std::uint64_t version_;
  mutable std::ptrdiff_t pos_ = -1;  // -1 before the first record, size() past the last
  mutable std::uint64_t seq_ = 0;
};

// The key of a keyed table exists on another entry than `self`.
bool key_taken(TableData& data, const Record& record, const Entry* self) {
  const int key_count = data.def.key_field_count;
  if (key_count <= 0) return false;
  Index& primary = data.primary();
  // The key is always made of the table's leading fields, so the front of the record serves as the
  // search key without a copy.
  const std::span<const Value> key(record.data(), static_cast<std::size_t>(key_count));
  const auto it =
      std::lower_bound(primary.order.begin(), primary.order.end(), key, [&](const Entry* e, std::span<const Value> k) {
        return primary.compare_prefix(e->record, k) < 0;
      });
  // Entries with an equal key lie side by side from here on; passing over `self` lets an update
  // keep its own key.
  for (auto i = it; i != primary.order.end() && primary.compare_prefix((*i)->record, key) == 0; ++i)
    if (*i != self) return true;
  return false;
}

void number_autoinc(TableData& data, Record& record) {
  for (std::size_t i = 0; i < data.def.fields.size(); ++i) {
    if (data.def.fields[i].type != FieldType::AutoInc) continue;
    // A given number only ever raises the counter: starting at 1, a record with 5 makes it 6, the
    // next null receives 6, and a later 3 leaves the counter at 7.
    if (is_null(record[i])) record[i] = data.next_autoinc++;
    else data.next_autoinc = std::max(data.next_autoinc, std::get<std::int64_t>(record[i]) + 1);
  }
}

Entry* insert_entry(TableData& data, Record record) {
  check_record(data.def, record);
  // Numbering comes before the key check because an AutoInc field may be part of the key. A key
  // violation leaves the records untouched, but the number is used up.
  number_autoinc(data, record);
  if (key_taken(data, record, nullptr)) throw KeyViolation("Key violation");
  const std::uint64_t seq = data.next_seq++;
  Entry& entry = data.entries[seq];
  entry.seq = seq;
  entry.record = std::move(record);
  for (auto& index : data.indexes) index->add(&entry);
  ++data.version;
  return &entry;
}

class MemoryTable final : public StoredTable {
 public:
  explicit MemoryTable(std::shared_ptr<TableData> data) : data_(std::move(data)) {}

  const TableDef& definition() const override { return data_->def; }
  std::int64_t record_count() const override { return static_cast<std::int64_t>(data_->entries.size()); }

  std::unique_ptr<Cursor> cursor(std::string_view index_name) override {
    return std::make_unique<MemoryCursor>(data_, find_index(*data_, index_name));
  }

  std::unique_ptr<Cursor> insert(const Record& record, std::string_view index_name) override {
    // The index is looked up before anything is stored, so an unknown index name throws without
    // adding the record.
    auto result = std::make_unique<MemoryCursor>(data_, find_index(*data_, index_name));
    result->place_on(insert_entry(*data_, record));
    return result;
  }

  std::unique_ptr<Cursor> update(const Cursor& at, const Record& record, std::string_view index_name) override {
    Index& target = find_index(*data_, index_name);
    Entry* entry = entry_at(at);
    check_record(data_->def, record);
    if (key_taken(*data_, record, entry)) throw KeyViolation("Key violation");
    // Each index finds the entry by its old values, so it must be dropped everywhere before the
    // record is overwritten. Whatever can be refused has been checked by now.
    for (auto& index : data_->indexes) index->drop(entry);
    // Overwritten in place: the entry keeps its address and insertion number, so other cursors on
    // it can follow it to its new position.
    entry->record = record;
    for (std::size_t i = 0; i < record.size(); ++i)
      if (data_->def.fields[i].type == FieldType::AutoInc && !is_null(record[i]))
        data_->next_autoinc = std::max(data_->next_autoinc, std::get<std::int64_t>(record[i]) + 1);
    for (auto& index : data_->indexes) index->add(entry);
    ++data_->version;
    auto result = std::make_unique<MemoryCursor>(data_, target);
    result->place_on(entry);
    return result;
  }

  std::unique_ptr<Cursor> remove(const Cursor& at, std::string_view index_name) override {
    Index& target = find_index(*data_, index_name);
    Entry* entry = entry_at(at);
    const std::size_t pos = target.position_of(entry);
    // Chosen in the requested order while the entry is still indexed. Erasing one map element
    // leaves the others where they are, so the pointer stays good; nullptr puts the new cursor
    // past the last record.
    const Entry* following = pos + 1 < target.order.size() ? target.order[pos + 1] : nullptr;
    // The indexes search through the entry's record, so they must let go of it before the map
    // destroys it.
    for (auto& index : data_->indexes) index->drop(entry);
    data_->entries.erase(entry->seq);
    ++data_->version;
    auto result = std::make_unique<MemoryCursor>(data_, target);
    result->place_on(following);
    return result;
  }

 private:
  Entry* entry_at(const Cursor& at) const {
    const auto* cursor = dynamic_cast<const MemoryCursor*>(&at);
    // The cursor may run on a different index, since only its entry is used, but it must belong to
    // the same table data.
    if (!cursor || cursor->data() != data_.get()) throw DatabaseError("Cursor of another table");
    Entry* entry = cursor->entry();
    if (!entry) throw DatabaseError("No current record");
    return entry;
  }

  std::shared_ptr<TableData> data_;
};

std::shared_ptr<TableData> build_table(const TableDef& def, std::span<const Record> records) {
  auto data = std::make_shared<TableData>();
  // Copied first, because the indexes built below point at this copy and not at the caller's
  // definition.
  data->def = def;
  if (def.key_field_count < 0 || def.key_field_count > static_cast<int>(def.fields.size()))
    throw DatabaseError("Invalid key field count");
  for (std::size_t i = 0; i < def.fields.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (iequals(def.fields[i].name, def.fields[j].name))
        throw DatabaseError("Duplicate field name '" + def.fields[i].name + "'");
  // All records first, then each index sorted once: creating a large table stays fast.
  for (const Record& record : records) {
    Record copy = record;
    check_record(def, copy);
    number_autoinc(*data, copy);
    const std::uint64_t seq = data->next_seq++;
    Entry& entry = data->entries[seq];
    entry.seq = seq;
    entry.record = std::move(copy);
  }
  std::vector<int> key;
  for (int i = 0; i < def.key_field_count; ++i) key.push_back(i);
  data->indexes.push_back(make_index(*data, "", key, false));
  const Index& primary = data->primary();
  // After sorting, equal keys are neighbours, so one pass over adjacent pairs is enough: the keys
  // 3, 1, 3 become 1, 3, 3 and the last pair is refused. Without a key there is nothing to
  // compare.
  for (std::size_t i = 1; i < primary.order.size() && !key.empty(); ++i) {
    const std::span<const Value> previous(primary.order[i - 1]->record.data(), key.size());
    if (primary.compare_prefix(primary.order[i]->record, previous) == 0) throw KeyViolation("Key violation");
  }
  for (const IndexDef& index : def.indexes) {
    std::vector<int> positions;
    for (const std::string& name : index.fields) {
      const int p = field_position(def, name);
      if (p < 0) throw DatabaseError("Index '" + index.name + "' names the unknown field '" + name + "'");
      positions.push_back(p);
    }
    // An empty name is reserved for the primary index, in find_index as well as in make_index.
    if (index.name.empty() || positions.empty()) throw DatabaseError("Invalid index definition");
    data->indexes.push_back(make_index(*data, index.name, positions, index.case_insensitive));
  }
  return data;
}

class MemoryStorage final : public Storage {
 public:
  std::unique_ptr<StoredTable> open(std::string_view folder, std::string_view file_name,
                                    const OpenOptions& options) override {
    const auto it = tables_.find(table_key(folder, file_name));
    if (it == tables_.end())
      throw DatabaseError("Table does not exist: " + std::string(folder) + std::string(file_name));
    const std::string& password = it->second->def.password;
    // A table without a password opens whatever is passed; otherwise one of the offered passwords
    // must match exactly, case included.
    if (!password.empty() &&
        std::find(options.passwords.begin(), options.passwords.end(), password) == options.passwords.end())
      throw DatabaseError("Invalid password for table " + std::string(file_name));
    return std::make_unique<MemoryTable>(it->second);
  }

  void create(std::string_view folder, std::string_view file_name, const TableDef& def,
              std::span<const Record> records) override {
    // The new table is built completely before the map is touched, so a throw leaves an existing
    // table of that name in place. On success it replaces that table, while tables and cursors
    // already open go on with the old data.
    tables_[table_key(folder, file_name)] = build_table(def, records);
  }

 private:
  // Folder with "/" separators, one "/" at its end, and file name, all in lower case.
  static std::string table_key(std::string_view folder, std::string_view file_name) {
    // The folder ".\Daten\\Adr" with the file "Kunden.DB" becomes "daten/adr/kunden.db":
    // backslashes turn into slashes, repeated ones collapse, and a leading "./" goes. An empty
    // folder leaves just the file name.
    std::string key;
    for (char c : folder) {
      const char s = c == '\\' ? '/' : c;
      if (s == '/' && !key.empty() && key.back() == '/') continue;
      key.push_back(s);
    }
    while (key.starts_with("./")) key.erase(0, 2);
    if (!key.empty() && key.back() != '/') key.push_back('/');
    key += file_name;
    return to_lower_ascii(key);
  }

  std::map<std::string, std::shared_ptr<TableData>> tables_;
};

}  // namespace

std::unique_ptr<Storage> make_memory_storage() { return std::make_unique<MemoryStorage>(); }

}  // namespace tessaro::agendo::table
