#pragma once
// The table layer: tables with the behaviour the web module relies on (the office engine's
// table components): a session, tables bound to a folder, index by name, filter text with a
// filtered switch, first / next / last / end flag, fields by name or position with text, integer,
// float, date-time and boolean access, append / edit / post / cancel / delete, find key.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"
#include "common/stored_text.h"
#include "agendo/table/storage.h"
#include "agendo/table/value.h"

namespace tessaro::agendo::table {

// The database session of one request: where tables are stored, the passwords for encrypted
// tables, the network control folder.
class Session {
 public:
  explicit Session(Storage& storage);
  Storage& storage() { return storage_; }
  void set_network_folder(std::string folder);
  const std::string& network_folder() const { return network_folder_; }
  void add_password(std::string password);
  // Registers a named folder (kept for completeness; no table refers to it).
  void add_standard_alias(std::string name, std::string folder, std::string driver);
  OpenOptions open_options() const;
  // The request's today: dates written as day and month alone fall in its year, two-digit years
  // in the 50 years around it. Until set: the system clock's year.
  void set_today(DateTime today);
  int current_year() const { return current_year_; }

 private:
  Storage& storage_;
  int current_year_;
  std::string network_folder_;
  std::vector<std::string> passwords_;
  std::vector<std::pair<std::string, std::string>> aliases_;
};

class Table;

// A handle on one field of a table's current record (or of the record being edited).
// Reading a field of a table without a current record gives NULL.
class Field {
 public:
  Field(Table& table, int index) : table_(&table), index_(index) {}
  const std::string& name() const;
  FieldType type() const;
  int index() const { return index_; }

  bool is_null() const;
  Value value() const;
  // Text form: NULL -> ""; A/M/F as stored; S/I/+ decimal; N/$ German decimal ("1234,5");
  // # decimal with "," ; L "True"/"False"; D short date; T long time; @ date-time text
  // (format_date_time); bytes as they are.
  std::string as_string() const;
  // NULL -> 0; numbers truncated toward zero only when whole, else rounded; L -> 0/1;
  // text -> parse_integer or ConversionError; dates -> whole days.
  std::int64_t as_integer() const;
  double as_float() const;       // NULL -> 0; text parsed (ConversionError)
  DateTime as_datetime() const;  // NULL -> day 0; text parsed as date-time (ConversionError)
  bool as_boolean() const;       // NULL -> false; numbers: not 0; text "True"/"False" any case
  // The text form of as_string() without a copy of its own: text fields as the table stores them
  // (its code page, converted by whoever reads the view), other types formatted into a buffer of
  // the table's. Valid until the table moves or changes, or this field is read this way again.
  StoredText text() const;

  // Setting needs the table in edit or insert state (DatabaseError otherwise).
  // From text: converted by the field's type (A, M, F: the text fitted to the table's code page;
  // a character without a fit or an A text longer than the field: TextRefused; numbers, dates,
  // times, booleans parsed; "" -> NULL); a text that does not convert: ConversionError. Either
  // way the field keeps its value.
  void set_string(std::string_view text);
  void set_integer(std::int64_t number);
  void set_float(double number);
  void set_datetime(DateTime when);
  void set_boolean(bool flag);
  void set_value(const Value& value);  // converted to the field's type
  void clear();                        // NULL

 private:
  Table* table_;
  int index_;
};

enum class TableState { Inactive, Browse, Edit, Insert };

class Table {
 public:
  // `table_name` is the file name, such as "Mitarb.db".
  Table(Session& session, std::string table_name);
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  ~Table();

  const std::string& table_name() const { return table_name_; }
  Session& session() const { return session_; }
  // The folder the table lies in ("" = the current folder). Takes effect at the next open.
  void set_database_name(std::string folder);
  const std::string& database_name() const { return database_name_; }
  // "" = primary index. Survives close and open. On an open table it reorders at once (the
  // current record stays current when it is still visible, else the first record).
  void set_index_name(std::string name);
  const std::string& index_name() const { return index_name_; }
  // Filter text: comparisons (= <> < <= > >=) of fields with constants (numbers, 'text',
  // "text", True/False), joined by and / or (any case), not, parentheses. Field names without
  // regard to case. A text that does not parse: DatabaseError when filtering is switched on or
  // the table is opened with filtering on. Survives close and open; on an open table it applies
  // at once and moves to the first visible record.
  void set_filter(std::string text);
  const std::string& filter() const { return filter_; }
  void set_filtered(bool on);
  bool filtered() const { return filtered_; }

  // Opening an open table has no effect. Opens on the first visible record.
  void open();
  void close();  // discards an unposted change
  bool active() const;
  TableState state() const;

  // Navigation over the visible records (those passing the filter while filtering is on), in
  // the order of the current index. Posts nothing: an unposted change is discarded first.
  void first();
  void next();  // past the last record: eof() becomes true and the record stays the last
  void prior();
  void last();
  bool eof() const;  // set when a move passes the last record, and on an empty table/selection
  bool bof() const;
  bool is_empty() const;              // no visible record
  std::int64_t record_count() const;  // all records of the table, filter not applied

  // Values for the first fields of the current index, in order, converted to those fields'
  // types (text parsed). True: moved to the first visible matching record. False: position kept.
  bool find_key(std::span<const Value> key);
  bool find_key(std::initializer_list<Value> key) { return find_key(std::span<const Value>(key.begin(), key.size())); }
  // Moves to the first visible record whose index fields are >= key (false and eof() at the end).
  bool find_nearest(std::span<const Value> key);

  int field_count() const;
  Field field(int position);                   // 0-based, in the table's column order
  Field field_by_name(std::string_view name);  // without regard to case; missing: DatabaseError
  // Field::text of the fields at `positions` into `out` (of the same size), read from the
  // storage in one go: a list's row costs one call instead of one per field.
  void texts(std::span<const int> positions, std::span<StoredText> out);
  Field operator[](std::string_view name) { return field_by_name(name); }
  const TableDef& definition() const;

  // Changes.
  void append();  // a new empty record (Insert state)
  void edit();    // the current record (Edit state); no visible record: as append()
  void post();    // stores; KeyViolation on a duplicate key (state kept, nothing stored)
  void cancel();  // discards the change, back to Browse
  void remove();  // deletes the current record (the "Delete" of the office engine)

 private:
  friend class Field;
  struct Impl;
  Session& session_;
  std::string table_name_;
  std::string database_name_;
  std::string index_name_;
  std::string filter_;
  bool filtered_ = false;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessaro::agendo::table
