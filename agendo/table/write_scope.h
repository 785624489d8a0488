#pragma once
// A write scope: the exclusive write locks of some tables, held for the scope's lifetime, so that
// a save can read the numbers it counts from, compute new ones and post them without another
// process reading or changing those tables in between (no number is handed out twice). Changes
// and reads this process makes through the tables inside the scope use the held locks.
//
//   const table::WriteScope scope{addresses, journal};
//   ... find the highest number, append, post ...
//
// The tables need their folder set (set_database_name); they may be open or closed, and may be
// closed and opened again inside the scope. A table whose file does not exist is not locked.
// Tables are locked in one fixed order whatever the order given; a table another process keeps
// locked longer than the storage waits: TableLocked ("table is locked").
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "agendo/table/storage.h"
#include "agendo/table/table.h"

namespace tessaro::agendo::table {

class WriteScope {
 public:
  WriteScope(std::initializer_list<std::reference_wrapper<Table>> tables);
  explicit WriteScope(std::span<Table* const> tables);
  ~WriteScope();
  WriteScope(const WriteScope&) = delete;
  WriteScope& operator=(const WriteScope&) = delete;

 private:
  void lock(std::span<Table* const> tables);
  std::vector<std::unique_ptr<WriteLock>> locks_;
};

}  // namespace tessaro::agendo::table
