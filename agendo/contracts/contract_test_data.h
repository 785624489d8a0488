#pragma once
// Test support: the office of the contract tests, on tables in memory.
#include "agendo/core/testing/module_fixture.h"

namespace tessaro::agendo::contracts::testing {

using agendo::testing::ModuleFixture;
using agendo::testing::Row;

// Employees meier (1) and schulz (2), logged in as meier; address 42 is customer 7, address 50 no
// customer.
inline void set_up_office(ModuleFixture& fixture) {
  fixture.employees({{{"Nummer", "1"}, {"Name", "meier"}, {"Pass", "geheim"}, {"Prio", "5"}},
                     {{"Nummer", "2"}, {"Name", "schulz"}, {"Pass", "x"}, {"Prio", "5"}}});
  fixture.addresses({{{"LftNr", "42"}, {"KundenNr", "7"}, {"Aktiv", "True"}, {"Name", "Meier"}},
                     {{"LftNr", "50"}, {"KundenNr", "0"}, {"Aktiv", "True"}, {"Name", "Interessent"}}});
  fixture.log_in("meier");
}

// Leaves Adressen.db on the shown address, as the customer tags do.
inline void show_address(ModuleFixture& fixture, std::int64_t number) {
  fixture.state().CurrentLftNr = number;
  fixture.tables().Table2.open();
  if (!fixture.tables().Table2.find_key({table::Value{number}})) throw std::runtime_error("no address");
}

}  // namespace tessaro::agendo::contracts::testing
