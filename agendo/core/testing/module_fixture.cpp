#include "agendo/core/testing/module_fixture.h"

#include <stdexcept>

#include "common/german_format.h"

namespace tessaro::agendo::testing {

ModuleFixture::ModuleFixture()
    : storage_(table::make_memory_storage()), session_(std::make_unique<table::Session>(*storage_)) {
  folders_.DataFolder = "/office/";
  folders_.TableFolder = "/office/";
  folders_.YearFolder = "/office/2026/";
  tables_ = std::make_unique<ModuleTables>(*session_);
  for (table::Table* t : {&tables_->Table1, &tables_->Table2, &tables_->Table3, &tables_->Table4})
    t->set_database_name(folders_.TableFolder);
  tables_->Table5.set_database_name(folders_.YearFolder);
  tables_->Table6.set_database_name(folders_.YearFolder);
  tables_->Table7.set_database_name(folders_.DataFolder);
  const DateTime now = *make_date(2026, 12, 14);
  state_.RangeBegin = now;
  state_.RangeEnd = DateTime{now.days + 30};
  ctx_ = std::make_unique<ModuleContext>(
      ModuleContext{settings_, folders_, state_, *tables_, DateTime{now.days + 10.0 / 24.0}});
}

ModuleFixture::~ModuleFixture() = default;

void ModuleFixture::set_now(DateTime now) {
  ctx_ = std::make_unique<ModuleContext>(ModuleContext{settings_, folders_, state_, *tables_, now});
}

void ModuleFixture::create_table(std::string_view folder, std::string_view file, const table::TableDef& def,
                                 const std::vector<Row>& rows) {
  storage_->create(folder, file, def, {});
  table::Table t(*session_, std::string(file));
  t.set_database_name(std::string(folder));
  t.open();
  for (const Row& row : rows) {
    t.append();
    for (const auto& [name, text] : row) t.field_by_name(name).set_string(text);
    t.post();
  }
  t.close();
}

void ModuleFixture::employees(const std::vector<Row>& rows) {
  create_table(folders_.TableFolder, "Mitarb.db", office::employees_table(), rows);
}
void ModuleFixture::addresses(const std::vector<Row>& rows) {
  create_table(folders_.TableFolder, "Adressen.db", office::addresses_table(), rows);
}
void ModuleFixture::appointments(const std::vector<Row>& rows) {
  create_table(folders_.TableFolder, "Termin.db", office::appointments_table(), rows);
}
void ModuleFixture::documents(const std::vector<Row>& rows) {
  create_table(folders_.TableFolder, "post.db", office::documents_table(), rows);
}
void ModuleFixture::contracts(const std::vector<Row>& rows) {
  create_table(folders_.YearFolder, "vertrags.db", office::contracts_table(), rows);
}
void ModuleFixture::companies(const std::vector<Row>& rows) {
  create_table(folders_.YearFolder, "gesell.db", office::companies_table(), rows);
}
void ModuleFixture::journal(const std::vector<Row>& rows) {
  create_table(folders_.DataFolder, "Webline.db", office::journal_table(), rows);
}

void ModuleFixture::log_in(std::string_view user_name) {
  table::Table& employees = tables_->Table1;
  employees.open();
  for (employees.first(); !employees.eof(); employees.next()) {
    if (employees.field_by_name("Name").as_string() == user_name) {
      state_.UserName = std::string(user_name);
      state_.UserPassword = employees.field_by_name("Pass").as_string();
      state_.LoggedIn = true;
      state_.EmployeeNumber = employees.field_by_name("Nummer").as_integer();
      state_.EmployeePrio = employees.field_by_name("Prio").as_integer();
      return;
    }
  }
  throw std::runtime_error("fixture: no employee " + std::string(user_name));
}

std::vector<Row> ModuleFixture::rows_of(std::string_view folder, std::string_view file) {
  table::Table t(*session_, std::string(file));
  t.set_database_name(std::string(folder));
  t.open();
  std::vector<Row> rows;
  for (t.first(); !t.eof(); t.next()) {
    Row row;
    for (int i = 0; i < t.field_count(); ++i) row[t.field(i).name()] = t.field(i).as_string();
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace tessaro::agendo::testing
