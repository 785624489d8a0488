#include "agendo/table/table.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <optional>
#include <utility>

#include "common/errors.h"
#include "common/files.h"
#include "common/text.h"
#include "agendo/table/conversion.h"
#include "agendo/table/filter.h"
#include "agendo/table/storage.h"
#include "agendo/table/text_refused.h"
#include "agendo/table/value_order.h"

namespace tessaro::agendo::table {

// ---------------------------------------------------------------------------------------------
// Session

Session::Session(Storage& storage) : storage_(storage), current_year_(civil_date(current_date_time()).year) {}

void Session::set_today(DateTime today) { current_year_ = civil_date(today).year; }

void Session::set_network_folder(std::string folder) { network_folder_ = std::move(folder); }

void Session::add_password(std::string password) {
  if (std::find(passwords_.begin(), passwords_.end(), password) == passwords_.end())
    passwords_.push_back(std::move(password));
}

void Session::add_standard_alias(std::string name, std::string folder, std::string /*driver*/) {
  aliases_.emplace_back(std::move(name), std::move(folder));
}

OpenOptions Session::open_options() const {
  OpenOptions options;
  options.passwords = passwords_;
  if (!network_folder_.empty()) options.control_folder = to_slash_path(network_folder_);
  return options;
}

// ---------------------------------------------------------------------------------------------
// Table

namespace {

int find_field(const TableDef& def, std::string_view name) {
  for (std::size_t i = 0; i < def.fields.size(); ++i)
    if (iequals(def.fields[i].name, name)) return static_cast<int>(i);
  return -1;
}

// Compares the first key.size() of the given fields of the cursor's record with `key`.
int compare_prefix_at(const Cursor& cursor, std::span<const int> positions, std::span<const Value> key,
                      bool ignore_case) {
  for (std::size_t i = 0; i < key.size() && i < positions.size(); ++i) {
    const int order = compare_values(cursor.value(positions[i]), key[i], ignore_case);
    if (order != 0) return order;
  }
  return 0;
}

// Field types whose storage order is the order of compare_values, so that a filter's bounds on
// them can limit a walk along an index.
bool orders_like_values(FieldType type) {
  switch (type) {
    case FieldType::Short:
    case FieldType::Long:
    case FieldType::AutoInc:
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::Timestamp:
    case FieldType::Logical: return true;
    default: return false;
  }
}

bool same_record(const Record& a, const Record& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (compare_values(a[i], b[i]) != 0) return false;
  return true;
}

const Value kNull{};

}  // namespace

struct Table::Impl {
  std::unique_ptr<StoredTable> stored;
  // A copy of the table's definition: a storage may replace its own after a change, while
  // filters and field handles keep pointing here for as long as the table is open.
  TableDef definition;
  const TableDef* def = nullptr;
  std::unique_ptr<Cursor> cursor;  // in the order of the current index
  std::unique_ptr<Cursor> spare;   // a second cursor for searches that may fail
  std::optional<Filter> filter;    // compiled while filtering is on
  // Bounds of the leading index field that the filter requires: walks start at the lower one
  // and stop behind the upper one rather than visiting every record of the table.
  std::optional<Filter::Bounds> range;
  std::vector<std::pair<std::string, int>> names;  // field names, sorted without regard to case
  std::vector<int> key_positions;                  // the fields of the current index
  std::vector<Value> saved_key;                    // key of the record a move started from
  bool key_ignore_case = false;
  TableState state = TableState::Browse;
  Record buffer;                                      // the record being edited or inserted
  mutable std::vector<std::string> formatted;         // Field::text() of fields that are not text, by position
  std::vector<std::optional<StoredText>> stored_row;  // Table::texts' view of the record, reused
  bool has_record = false;                            // the cursor stands on the current record
  bool eof = true;
  bool bof = true;

  static Impl& of(const Table& table) {
    if (!table.impl_)
      throw DatabaseError("Cannot perform this operation on a closed dataset (" + table.table_name_ + ")");
    return *table.impl_;
  }

  void build_names() {
    names.clear();
    for (std::size_t i = 0; i < def->fields.size(); ++i) names.emplace_back(def->fields[i].name, static_cast<int>(i));
    std::stable_sort(names.begin(), names.end(),
                     [](const auto& a, const auto& b) { return compare_ignoring_case(a.first, b.first) < 0; });
  }

  int position_of(std::string_view name) const {
    const auto it = std::lower_bound(names.begin(), names.end(), name, [](const auto& entry, std::string_view n) {
      return compare_ignoring_case(entry.first, n) < 0;
    });
    if (it == names.end() || compare_ignoring_case(it->first, name) != 0) return -1;
    return it->second;
  }

  // The fields of an index, by the same rules as the storage finds it.
  void set_key_fields(std::string_view index_name) {
    key_positions.clear();
    key_ignore_case = false;
    if (index_name.empty()) {
      for (int i = 0; i < def->key_field_count; ++i) key_positions.push_back(i);
      return;
    }
    for (const IndexDef& index : def->indexes) {
      if (!iequals(index.name, index_name)) continue;
      for (const std::string& field : index.fields) key_positions.push_back(find_field(*def, field));
      key_ignore_case = index.case_insensitive;
      return;
    }
    int field = find_field(*def, index_name);
    if (field < 0 && index_name.size() > 1 && (index_name.front() == 'I' || index_name.front() == 'i'))
      field = find_field(*def, index_name.substr(1));
    if (field >= 0) key_positions.push_back(field);
  }

  std::optional<Filter> compile_filter(const std::string& text) const {
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
    return Filter::compile(text, *def);
  }

  bool visible(const Record& record) const { return !filter || filter->matches(record); }
  bool visible(const Cursor& c) const { return !filter || filter->matches(c); }

  void set_range() {
    range.reset();
    if (!filter || key_positions.empty() || key_positions[0] < 0) return;
    if (!orders_like_values(def->fields[static_cast<std::size_t>(key_positions[0])].type)) return;
    Filter::Bounds bounds = filter->bounds_of(key_positions[0]);
    if (bounds.lower || bounds.upper) range = std::move(bounds);
  }
  // The cursor's record lies behind the range (and so does every record after it).
  // How the cursor's value of the index's leading field compares with a bound of the range.
  int compare_leading(const Cursor& c, const Value& bound) const {
    const int field = key_positions[0];
    if (const std::optional<StoredInteger> stored = c.stored_integer(field)) {
      const FieldType type = def->fields[static_cast<std::size_t>(field)].type;
      if (const std::optional<int> order = compare_whole_number(type, stored->value, stored->null, bound))
        return *order;
    }
    return compare_values(c.value(field), bound);
  }
  bool past_range(const Cursor& c) const {
    if (!range || !range->upper) return false;
    const int order = compare_leading(c, *range->upper);
    return order > 0 || (order == 0 && !range->upper_inclusive);
  }
  // The cursor's record lies before the range (and so does every record before it).
  bool before_range(const Cursor& c) const {
    if (!range || !range->lower) return false;
    const int order = compare_leading(c, *range->lower);
    return order < 0 || (order == 0 && !range->lower_inclusive);
  }
  // The first record of the range, or the table's first record.
  bool start(Cursor& c) const {
    if (range && range->lower) return c.seek(std::span<const Value>(&*range->lower, 1), SeekMode::AtOrAfter);
    return c.first();
  }
  // The last record of the range, or the table's last record.
  bool finish(Cursor& c) const {
    if (!range || !range->upper) return c.last();
    if (!c.seek(std::span<const Value>(&*range->upper, 1), SeekMode::AtOrAfter)) return c.last();
    while (c.at_record() && !past_range(c)) c.next();
    return c.at_record() ? c.prior() : c.last();
  }

  bool skip_forward(Cursor& c) const {
    for (; c.at_record() && !past_range(c); c.next())
      if (visible(c)) return true;
    return false;
  }

  bool skip_backward(Cursor& c) const {
    for (; c.at_record() && !before_range(c); c.prior())
      if (visible(c)) return true;
    return false;
  }

  Cursor& spare_cursor(std::string_view index_name) {
    if (!spare) spare = stored->cursor(index_name);
    return *spare;
  }

  // The spare cursor found the record: it becomes the current position.
  void take_spare() {
    std::swap(cursor, spare);
    has_record = true;
    eof = false;
    bof = false;
  }

  // Copies the index fields of the current record into saved_key (its storage is reused, so
  // a walk allocates nothing here). False when the index has no usable key fields.
  // The cursor's value of a key field; whole numbers read in place (a filtered walk keeps the
  // key of every record it passes).
  Value key_value(int position) const {
    if (const std::optional<StoredInteger> stored = cursor->stored_integer(position)) {
      if (stored->null) return Value{};
      if (def->fields[static_cast<std::size_t>(position)].type == FieldType::Logical) return Value{stored->value != 0};
      return Value{stored->value};
    }
    return cursor->value(position);
  }

  bool save_key() {
    if (key_positions.empty() || !cursor->at_record()) return false;
    saved_key.resize(key_positions.size());
    for (std::size_t i = 0; i < key_positions.size(); ++i) {
      if (key_positions[i] < 0) return false;
      saved_key[i] = key_value(key_positions[i]);
    }
    return true;
  }

  void discard_change() {
    state = TableState::Browse;
    buffer.clear();
  }

  // The buffer slot of a field that may be set now.
  Value& slot(int index, const std::string& table_name) {
    if (index < 0 || index >= static_cast<int>(def->fields.size())) throw DatabaseError("Field index out of range");
    if (state == TableState::Browse) throw DatabaseError("Dataset not in edit or insert mode (" + table_name + ")");
    return buffer[static_cast<std::size_t>(index)];
  }

  // A whole-number or Logical field of the current record read in place (no Value made), when
  // the storage offers that read; the lists read such fields of thousands of records.
  std::optional<StoredInteger> integer_at(int position) const {
    if (state != TableState::Browse || !has_record) return std::nullopt;
    return cursor->stored_integer(position);
  }

  const Value& value_at(int position) const {
    if (state != TableState::Browse) return buffer[static_cast<std::size_t>(position)];
    if (has_record && cursor->at_record()) return cursor->value(position);
    return kNull;
  }

  // After the cursor was replaced by a change: on the first visible record from it, else on the
  // last visible one with the end flag set.
  void settle_forward() {
    if (skip_forward(*cursor)) {
      has_record = true;
      eof = false;
      bof = false;
      return;
    }
    eof = true;
    finish(*cursor);
    has_record = skip_backward(*cursor);
    bof = !has_record;
  }
};

Table::Table(Session& session, std::string table_name) : session_(session), table_name_(std::move(table_name)) {}

Table::~Table() = default;

void Table::set_database_name(std::string folder) { database_name_ = std::move(folder); }

void Table::set_index_name(std::string name) {
  if (!impl_) {
    index_name_ = std::move(name);
    return;
  }
  Impl& m = *impl_;
  m.discard_change();
  auto cursor = m.stored->cursor(name);  // an unknown index throws here and changes nothing
  std::optional<Record> old;
  if (m.has_record && m.cursor->at_record()) old = m.cursor->record();
  m.cursor = std::move(cursor);
  m.spare.reset();
  index_name_ = std::move(name);
  m.set_key_fields(index_name_);
  m.set_range();
  if (old && m.visible(*old) && !m.key_positions.empty() &&
      std::find(m.key_positions.begin(), m.key_positions.end(), -1) == m.key_positions.end()) {
    std::vector<Value> key;
    for (int p : m.key_positions) key.push_back((*old)[static_cast<std::size_t>(p)]);
    if (m.cursor->seek(key, SeekMode::Exact)) {
      for (; m.cursor->at_record() && compare_prefix_at(*m.cursor, m.key_positions, key, m.key_ignore_case) == 0;
           m.cursor->next()) {
        if (same_record(m.cursor->record(), *old)) {
          m.has_record = true;
          m.eof = m.bof = false;
          return;
        }
      }
    }
  }
  first();
}

void Table::set_filter(std::string text) {
  if (impl_ && filtered_) {
    std::optional<Filter> compiled = impl_->compile_filter(text);  // a bad text changes nothing
    filter_ = std::move(text);
    impl_->filter = std::move(compiled);
    impl_->set_range();
    first();
    return;
  }
  filter_ = std::move(text);
}

void Table::set_filtered(bool on) {
  if (on == filtered_) return;
  if (impl_) {
    std::optional<Filter> compiled = on ? impl_->compile_filter(filter_) : std::nullopt;
    impl_->filter = std::move(compiled);
    impl_->set_range();
    filtered_ = on;
    first();
    return;
  }
  filtered_ = on;
}

void Table::open() {
  if (impl_) return;
  auto impl = std::make_unique<Impl>();
  impl->stored = session_.storage().open(database_name_, table_name_, session_.open_options());
  impl->definition = impl->stored->definition();
  impl->def = &impl->definition;
  impl->build_names();
  impl->cursor = impl->stored->cursor(index_name_);
  impl->set_key_fields(index_name_);
  if (filtered_) impl->filter = impl->compile_filter(filter_);
  impl->set_range();
  impl_ = std::move(impl);
  first();
}

void Table::close() { impl_.reset(); }

bool Table::active() const { return impl_ != nullptr; }

TableState Table::state() const { return impl_ ? impl_->state : TableState::Inactive; }

void Table::first() {
  Impl& m = Impl::of(*this);
  m.discard_change();
  m.has_record = m.start(*m.cursor) && m.skip_forward(*m.cursor);
  m.eof = !m.has_record;
  m.bof = true;
}

void Table::next() {
  Impl& m = Impl::of(*this);
  m.discard_change();
  if (!m.has_record || m.eof) {
    m.eof = true;
    return;
  }
  // Without a filter the record left is the table's last one: no key needs keeping.
  const bool bookmarked = m.filter && m.save_key();
  m.cursor->next();
  if (m.skip_forward(*m.cursor)) {
    m.bof = false;
    return;
  }
  // Passed the last record: the end flag is set and the last visible record, the one we left,
  // stays current. Finding it again by its key spares a scan back over the hidden records.
  m.eof = true;
  if (bookmarked && m.cursor->seek(m.saved_key, SeekMode::Exact)) {
    while (m.cursor->next() && compare_prefix_at(*m.cursor, m.key_positions, m.saved_key, m.key_ignore_case) == 0) {
    }
    m.cursor->prior();
  } else {
    m.finish(*m.cursor);
  }
  m.has_record = m.skip_backward(*m.cursor);
}

void Table::prior() {
  Impl& m = Impl::of(*this);
  m.discard_change();
  if (!m.has_record || m.bof) {
    m.bof = true;
    return;
  }
  m.cursor->prior();
  if (m.skip_backward(*m.cursor)) {
    m.eof = false;
    return;
  }
  m.bof = true;
  m.start(*m.cursor);
  m.has_record = m.skip_forward(*m.cursor);
}

void Table::last() {
  Impl& m = Impl::of(*this);
  m.discard_change();
  m.has_record = m.finish(*m.cursor) && m.skip_backward(*m.cursor);
  m.eof = !m.has_record;
  m.bof = !m.has_record;
}

bool Table::eof() const { return impl_ ? impl_->eof : true; }

bool Table::bof() const { return impl_ ? impl_->bof : true; }

bool Table::is_empty() const {
  Impl& m = Impl::of(*this);
  if (m.has_record && m.cursor->at_record() && m.visible(*m.cursor)) return false;
  Cursor& probe = m.spare_cursor(index_name_);
  return !(m.start(probe) && m.skip_forward(probe));
}

std::int64_t Table::record_count() const { return Impl::of(*this).stored->record_count(); }

namespace {

// The key values converted to the types of the index fields.
std::vector<Value> converted_key(const TableDef& def, std::span<const int> positions, std::span<const Value> key,
                                 const std::string& table_name, int current_year) {
  if (key.empty() || key.size() > positions.size())
    throw DatabaseError("Wrong number of key values for the index of table " + table_name);
  std::vector<Value> converted;
  converted.reserve(key.size());
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (positions[i] < 0) throw DatabaseError("Index of table " + table_name + " names an unknown field");
    converted.push_back(value_for_field(key[i], def.fields[static_cast<std::size_t>(positions[i])],
                                        ConversionContext{def.code_page, current_year}));
  }
  return converted;
}

}  // namespace

bool Table::find_key(std::span<const Value> key) {
  Impl& m = Impl::of(*this);
  m.discard_change();
  std::vector<Value> converted;
  try {
    converted = converted_key(*m.def, m.key_positions, key, table_name_, session_.current_year());
  } catch (const ValueRefused& refused) {
    // A number outside its field's range names no record (a typed or forged address number).
    if (refused.wanted() == ValueRefused::Wanted::InRange) return false;
    throw;
  }
  Cursor& probe = m.spare_cursor(index_name_);
  if (!probe.seek(converted, SeekMode::Exact)) return false;
  if (index_name_.empty() && m.def->key_field_count > 0 &&
      converted.size() == static_cast<std::size_t>(m.def->key_field_count)) {
    // A whole primary key names at most one record: no need to read on for another.
    if (compare_prefix_at(probe, m.key_positions, converted, m.key_ignore_case) != 0 || !m.visible(probe)) return false;
    m.take_spare();
    return true;
  }
  for (; probe.at_record() && compare_prefix_at(probe, m.key_positions, converted, m.key_ignore_case) == 0;
       probe.next()) {
    if (m.visible(probe)) {
      m.take_spare();
      return true;
    }
  }
  return false;
}

bool Table::find_nearest(std::span<const Value> key) {
  Impl& m = Impl::of(*this);
  m.discard_change();
  const std::vector<Value> converted =
      converted_key(*m.def, m.key_positions, key, table_name_, session_.current_year());
  Cursor& probe = m.spare_cursor(index_name_);
  if (probe.seek(converted, SeekMode::AtOrAfter) && m.skip_forward(probe)) {
    m.take_spare();
    return true;
  }
  m.eof = true;
  return false;
}

int Table::field_count() const { return static_cast<int>(Impl::of(*this).def->fields.size()); }

Field Table::field(int position) {
  const Impl& m = Impl::of(*this);
  if (position < 0 || position >= static_cast<int>(m.def->fields.size()))
    throw DatabaseError("Field index " + std::to_string(position) + " out of range in table " + table_name_);
  return Field(*this, position);
}

Field Table::field_by_name(std::string_view name) {
  const Impl& m = Impl::of(*this);
  const int position = m.position_of(name);
  if (position < 0) throw DatabaseError(table_name_ + ": Field '" + std::string(name) + "' not found");
  return Field(*this, position);
}

const TableDef& Table::definition() const { return *Impl::of(*this).def; }

void Table::append() {
  Impl& m = Impl::of(*this);
  m.discard_change();
  m.buffer.assign(m.def->fields.size(), Value{});
  m.state = TableState::Insert;
}

void Table::edit() {
  Impl& m = Impl::of(*this);
  if (m.state != TableState::Browse) return;
  if (!m.has_record || !m.cursor->at_record()) {
    append();
    return;
  }
  m.buffer = m.cursor->record();
  m.state = TableState::Edit;
}

void Table::post() {
  Impl& m = Impl::of(*this);
  if (m.state == TableState::Browse) return;
  // A refused change (key violation, locked table) leaves the state and the buffer as they are.
  std::unique_ptr<Cursor> result = m.state == TableState::Insert ? m.stored->insert(m.buffer, index_name_)
                                                                 : m.stored->update(*m.cursor, m.buffer, index_name_);
  m.cursor = std::move(result);
  m.spare.reset();
  m.discard_change();
  m.has_record = m.cursor->at_record();
  m.eof = !m.has_record;
  m.bof = false;
}

void Table::cancel() { Impl::of(*this).discard_change(); }

void Table::remove() {
  Impl& m = Impl::of(*this);
  const bool inserting = m.state == TableState::Insert;
  m.discard_change();
  if (inserting) return;
  if (!m.has_record || !m.cursor->at_record())
    throw DatabaseError("Cannot perform this operation on an empty dataset (" + table_name_ + ")");
  m.cursor = m.stored->remove(*m.cursor, index_name_);
  m.spare.reset();
  m.settle_forward();
}

// ---------------------------------------------------------------------------------------------
// Field

namespace {

const FieldDef& definition_of(const TableDef& def, int index) {
  if (index < 0 || index >= static_cast<int>(def.fields.size())) throw DatabaseError("Field index out of range");
  return def.fields[static_cast<std::size_t>(index)];
}

}  // namespace

const std::string& Field::name() const { return definition_of(*Table::Impl::of(*table_).def, index_).name; }

FieldType Field::type() const { return definition_of(*Table::Impl::of(*table_).def, index_).type; }

bool Field::is_null() const { return table::is_null(value()); }

Value Field::value() const {
  const Table::Impl& m = Table::Impl::of(*table_);
  definition_of(*m.def, index_);
  return m.value_at(index_);
}

std::string Field::as_string() const {
  const Table::Impl& m = Table::Impl::of(*table_);
  return text_of(m.value_at(index_), definition_of(*m.def, index_).type);
}

void Table::texts(std::span<const int> positions, std::span<StoredText> out) {
  Impl& m = Impl::of(*this);
  if (positions.size() != out.size()) throw DatabaseError("Table::texts: as many results as fields are needed");
  m.stored_row.resize(positions.size());
  if (m.state == TableState::Browse && m.has_record) m.cursor->stored_texts(positions, m.stored_row);
  else std::fill(m.stored_row.begin(), m.stored_row.end(), std::nullopt);
  for (std::size_t i = 0; i < positions.size(); ++i)
    out[i] = m.stored_row[i] ? *m.stored_row[i] : Field(*this, positions[i]).text();
}

StoredText Field::text() const {
  const Table::Impl& m = Table::Impl::of(*table_);
  // The stored text when the storage offers it (nothing of it when not on a record).
  const FieldType type = definition_of(*m.def, index_).type;
  const bool whole_number = is_integer_type(type);
  if (!whole_number && m.state == TableState::Browse && m.has_record) {
    if (const std::optional<StoredText> stored = m.cursor->stored_text(index_)) return *stored;
  }
  if (m.formatted.size() != m.def->fields.size()) m.formatted.resize(m.def->fields.size());
  std::string& formatted = m.formatted[static_cast<std::size_t>(index_)];
  if (whole_number) {
    if (const std::optional<StoredInteger> number = m.integer_at(index_)) {
      // As text_of writes an integer: decimal, nothing for NULL.
      formatted.clear();
      if (!number->null) {
        char digits[24];
        const auto end = std::to_chars(std::begin(digits), std::end(digits), number->value).ptr;
        formatted.assign(digits, end);
      }
      return StoredText{formatted};
    }
  }
  const Value& value = m.value_at(index_);
  if (const auto* text = std::get_if<std::string>(&value); text && type != FieldType::Bcd) return StoredText{*text};
  formatted = text_of(value, type);
  return StoredText{formatted};
}

std::int64_t Field::as_integer() const {
  const Table::Impl& m = Table::Impl::of(*table_);
  definition_of(*m.def, index_);
  if (const std::optional<StoredInteger> number = m.integer_at(index_)) return number->value;  // 0 for NULL
  return integer_of(m.value_at(index_));
}

double Field::as_float() const {
  const Table::Impl& m = Table::Impl::of(*table_);
  definition_of(*m.def, index_);
  return float_of(m.value_at(index_), definition_of(*m.def, index_).type);
}

DateTime Field::as_datetime() const {
  const Table::Impl& m = Table::Impl::of(*table_);
  definition_of(*m.def, index_);
  return datetime_of(m.value_at(index_), table_->session().current_year());
}

bool Field::as_boolean() const {
  const Table::Impl& m = Table::Impl::of(*table_);
  definition_of(*m.def, index_);
  if (const std::optional<StoredInteger> number = m.integer_at(index_)) return number->value != 0;  // false for NULL
  return boolean_of(m.value_at(index_));
}

void Field::set_string(std::string_view text) {
  Table::Impl& m = Table::Impl::of(*table_);
  Value& target = m.slot(index_, table_->table_name());
  target = value_from_text(text, m.def->fields[static_cast<std::size_t>(index_)],
                           ConversionContext{m.def->code_page, table_->session().current_year()});
}

void Field::set_value(const Value& value) {
  Table::Impl& m = Table::Impl::of(*table_);
  Value& target = m.slot(index_, table_->table_name());
  target = value_for_field(value, m.def->fields[static_cast<std::size_t>(index_)],
                           ConversionContext{m.def->code_page, table_->session().current_year()});
}

void Field::set_integer(std::int64_t number) { set_value(Value{number}); }
void Field::set_float(double number) { set_value(Value{number}); }
void Field::set_datetime(DateTime when) { set_value(Value{when}); }
void Field::set_boolean(bool flag) { set_value(Value{flag}); }

void Field::clear() {
  Table::Impl& m = Table::Impl::of(*table_);
  m.slot(index_, table_->table_name()) = Value{};
}

}  // namespace tessaro::agendo::table
