#pragma once
// A module context over tables kept in memory, for the tests of the pages and commands.
// The folders are "/office/" (tables and data), "/office/2026/" (year folder); the request's
// clock stands at Monday 14.12.2026 10:00 unless a test sets another.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "agendo/core/module_context.h"
#include "office/office_tables.h"
#include "agendo/table/storage.h"
#include "agendo/table/table.h"

namespace tessaro::agendo::testing {

// One row of a fixture table: field name -> value as text (converted by the field's type, as a
// posted form value would be). Fields not named stay NULL.
using Row = std::map<std::string, std::string>;

class ModuleFixture {
 public:
  ModuleFixture();
  ~ModuleFixture();

  table::Storage& storage() { return *storage_; }
  table::Session& session() { return *session_; }
  Settings& settings() { return settings_; }
  Folders& folders() { return folders_; }
  RequestState& state() { return state_; }
  ModuleTables& tables() { return *tables_; }
  ModuleContext& ctx() { return *ctx_; }
  void set_now(DateTime now);

  // Creates (replaces) a table in a folder with the given rows.
  void create_table(std::string_view folder, std::string_view file, const table::TableDef& def,
                    const std::vector<Row>& rows);
  // The office tables in their usual folders.
  void employees(const std::vector<Row>& rows);     // Mitarb.db
  void addresses(const std::vector<Row>& rows);     // Adressen.db
  void appointments(const std::vector<Row>& rows);  // Termin.db
  void documents(const std::vector<Row>& rows);     // post.db
  void contracts(const std::vector<Row>& rows);     // vertrags.db (year folder)
  void companies(const std::vector<Row>& rows);     // gesell.db (year folder)
  void journal(const std::vector<Row>& rows);       // Webline.db (data folder)

  // Logs in as the login of the main action does: finds the employee by name in Mitarb.db,
  // leaves Table1 on it and sets LoggedIn, EmployeeNumber, EmployeePrio.
  void log_in(std::string_view user_name);

  // All records of a table in primary order, each as field name -> text form.
  std::vector<Row> rows_of(std::string_view folder, std::string_view file);

 private:
  std::unique_ptr<table::Storage> storage_;
  std::unique_ptr<table::Session> session_;
  Settings settings_;
  Folders folders_;
  RequestState state_;
  std::unique_ptr<ModuleTables> tables_;
  std::unique_ptr<ModuleContext> ctx_;
};

}  // namespace tessaro::agendo::testing
