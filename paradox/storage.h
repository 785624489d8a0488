#pragma once
// The engine's face: a storage of tables (the Paradox files of a folder), their cursors and
// their changes. The table layer above (agendo/table/table.h) gives its callers the behaviour
// they rely on; a storage only keeps records, orders them by index and changes them safely.
// Another storage may implement the same interface (agendo's in-memory tables for tests).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/stored_text.h"
#include "paradox/io/file_system.h"
#include "paradox/values.h"

namespace tessaro::paradox {

enum class SeekMode {
  Exact,      // the first record whose leading index fields equal the key
  AtOrAfter,  // the first record whose leading index fields are >= the key
};

// A whole-number field read in place: `null` for an empty field, else its `value`.
struct StoredInteger {
  bool null = true;
  std::int64_t value = 0;
};

// How often, in this process, a table file was shortened by another program while it was mapped
// and read (what it lost then read as zeros; paradox/io/mapping_guard.h). A request that sees
// this change must not answer with what it read.
std::size_t files_shortened_while_mapped();

// The records of one open table in the order of one index. A cursor is invalid after any change
// made through its table, except the cursor that the change returns.
class Cursor {
 public:
  virtual ~Cursor() = default;
  virtual bool first() = 0;  // false on an empty table
  virtual bool last() = 0;   // false on an empty table
  virtual bool next() = 0;   // false once past the last record (the cursor is then at the end)
  virtual bool prior() = 0;  // false once before the first record
  // `key` holds values for the first key.size() fields of the index, of those fields' types.
  // Exact: true and positioned on the first match, or false and position unspecified.
  // AtOrAfter: true and positioned on the first record >= key, or false at the end.
  virtual bool seek(std::span<const Value> key, SeekMode mode) = 0;
  virtual bool at_record() const = 0;        // positioned on a record (not before first / past end)
  virtual const Record& record() const = 0;  // the current record; only when at_record()
  // One field of the current record (0-based; only when at_record()). A storage may decode just
  // that field, so that walking records costs what the caller reads of them.
  virtual const Value& value(int field) const { return record()[static_cast<std::size_t>(field)]; }
  // A text field of the current record in place, as the table stores it (only when at_record()),
  // valid until the cursor moves; nullopt when the storage offers no such view of it (then
  // value() gives the text).
  virtual std::optional<StoredText> stored_text(int /*field*/) const { return std::nullopt; }
  // stored_text of each of `fields` at once, into `out` (of the same size): a list's row costs one
  // call instead of one per field.
  virtual void stored_texts(std::span<const int> fields, std::span<std::optional<StoredText>> out) const {
    for (std::size_t i = 0; i < fields.size() && i < out.size(); ++i) out[i] = stored_text(fields[i]);
  }
  // A whole-number field (Short, Long, AutoInc) or a Logical one (0 or 1) of the current record,
  // read in place without making a Value (only when at_record()); nullopt when the storage offers
  // no such read of it (then value() gives it).
  virtual std::optional<StoredInteger> stored_integer(int /*field*/) const { return std::nullopt; }
};

// One open table.
class StoredTable {
 public:
  virtual ~StoredTable() = default;
  // Fields, primary key and the secondary indexes that can be opened by name.
  virtual const TableDef& definition() const = 0;
  virtual std::int64_t record_count() const = 0;
  // A cursor in the order of an index: "" = primary order (key order for keyed tables, physical
  // order for unkeyed ones). A secondary index is found by its name without regard to case; a
  // name the table has no index for but that names a field (optionally with a leading "I", as in
  // "ILftNr") orders by that field. Anything else: DatabaseError.
  virtual std::unique_ptr<Cursor> cursor(std::string_view index_name) = 0;

  // Changes: each is complete and durable when it returns, or throws and leaves the table as it
  // was. Each returns a cursor in the order of `index_name` positioned on the written record (for
  // remove: on the record that followed it, or at the end).
  // insert: a NULL AutoInc field gets the table's next number. KeyViolation on a duplicate key.
  virtual std::unique_ptr<Cursor> insert(const Record& record, std::string_view index_name) = 0;
  // update / remove: the record `at` is positioned on (a cursor of this table).
  virtual std::unique_ptr<Cursor> update(const Cursor& at, const Record& record, std::string_view index_name) = 0;
  virtual std::unique_ptr<Cursor> remove(const Cursor& at, std::string_view index_name) = 0;
};

struct OpenOptions {
  std::vector<std::string> passwords;    // tried on encrypted tables
  std::filesystem::path control_folder;  // the shared network control folder (lock files)
};

// The exclusive write locks of some tables, held until this object goes (Storage::lock_for_writing).
class WriteLock {
 public:
  virtual ~WriteLock() = default;
};

// A table as Storage::open names it.
struct TableRef {
  std::string_view folder;
  std::string_view file_name;
};

class Storage {
 public:
  virtual ~Storage() = default;
  // `folder` is the folder text as configured ("" = current folder, "\" or "/" separators);
  // `file_name` the table's file name ("Mitarb.db"); both resolved without regard to case.
  // A table that does not exist or cannot be read: DatabaseError.
  virtual std::unique_ptr<StoredTable> open(std::string_view folder, std::string_view file_name,
                                            const OpenOptions& options) = 0;
  // Creates (or replaces) a table with the given records, with its primary and secondary indexes.
  virtual void create(std::string_view folder, std::string_view file_name, const TableDef& def,
                      std::span<const Record> records) = 0;
  // Locks the tables for writing until the returned object goes, so that what a caller reads
  // and then writes meanwhile cannot interleave with another process's changes: other processes
  // wait to read or change them; this storage's own tables read and change them under this lock.
  // Tables are locked in one fixed order whatever the order given; TableLocked after a bounded
  // wait. A storage that no other process shares holds nothing.
  virtual std::unique_ptr<WriteLock> lock_for_writing(std::span<const TableRef> /*tables*/,
                                                      const OpenOptions& /*options*/) {
    return std::make_unique<WriteLock>();
  }
};

// How long a storage keeps the shared lock of a table it read. PerRead: each read locks and
// unlocks, so that two storages of one process lock like two processes (tests, tools).
// UntilDestroyed: the lock stays taken between reads, so that later reads lock nothing and know
// the table unchanged without looking; for a storage that lives one short request and goes before
// its answer is sent. It is let go earlier whenever this storage would otherwise wait for a lock
// or takes one for writing, so it never makes another process wait for more than that request.
enum class ReadLocks { PerRead, UntilDestroyed };

// The office's Paradox files, reached through `files` (null: the operating system's; tests pass a
// simulated disk, io/simulated_disk.h).
std::unique_ptr<Storage> make_paradox_storage(std::shared_ptr<FileSystem> files = nullptr,
                                              ReadLocks read_locks = ReadLocks::PerRead);

}  // namespace tessaro::paradox
