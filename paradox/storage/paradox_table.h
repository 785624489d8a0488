#pragma once
// One open table of the Paradox storage. Reads happen under the shared lock against the files as
// they are; what was read (the snapshot, all records, their orders) stays usable while the
// table's change counter says nothing changed. A change (table_changes.cpp) takes the exclusive
// lock, rolls back what a killed writer left, writes in place (TableWriter) inside a change set
// that the rollback journal makes all or nothing (txn/commit.h), and returns a cursor on the
// written record.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "paradox/read/read_view.h"
#include "paradox/storage.h"
#include "paradox/txn/lock_file.h"

namespace tessaro::paradox {

class TableWriter;

class ParadoxTable final : public StoredTable, public TableViews {
 public:
  ParadoxTable(std::shared_ptr<FileSystem> files, TableLocation location, OpenOptions options,
               std::shared_ptr<LockRegistry> registry);

  const TableDef& definition() const override { return def_; }
  std::int64_t record_count() const override;
  std::unique_ptr<Cursor> cursor(std::string_view index_name) override;
  std::unique_ptr<Cursor> insert(const Record& record, std::string_view index_name) override;
  std::unique_ptr<Cursor> update(const Cursor& at, const Record& record, std::string_view index_name) override;
  std::unique_ptr<Cursor> remove(const Cursor& at, std::string_view index_name) override;

  ReadView view() const override;
  std::shared_ptr<const LoadedRecords> loaded(const std::shared_ptr<const TableSnapshot>& snapshot) const override;
  std::shared_ptr<const Ordering> ordering_for(std::string_view name,
                                               const std::shared_ptr<const TableSnapshot>& snapshot) const override;

 private:
  // Where a change leaves the returned cursor.
  struct Target {
    std::vector<std::uint8_t> bytes;     // the record (keyed tables: its key is enough)
    std::optional<RecordPlace> place;    // unkeyed tables in physical order: where it lies
    std::optional<std::size_t> ordinal;  // unkeyed tables in physical order: its position
    bool at_end = false;
  };
  template <typename Edit>
  std::unique_ptr<Cursor> change(std::string_view index_name, Edit edit);
  std::unique_ptr<Cursor> positioned(std::string_view index_name, const Target& target);
  Target following(TableWriter& writer, RecordPlace removed, std::string_view index_name, const ReadView& fresh);

  void reload(bool look_again) const;
  void recover() const;

  std::shared_ptr<FileSystem> files_;
  TableLocation location_;  // as found when opened
  OpenOptions options_;
  std::shared_ptr<LockRegistry> registry_;
  TableLockFiles locks_;
  std::filesystem::path journal_;
  TableDef def_;
  // What was read, valid while the change counter is `counter_`.
  mutable std::shared_ptr<const TableSnapshot> snapshot_;
  mutable std::uint64_t counter_ = 0;
  mutable std::shared_ptr<const LoadedRecords> loaded_;
  mutable std::vector<std::pair<std::string, std::shared_ptr<const Ordering>>> orderings_;
};

}  // namespace tessaro::paradox
