// The appointment plans over a large Termin.db in real Paradox files, one table session per page
// as one request has. The whole-table walk is the cost the plans avoid by seeking to the range.
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSARO_LAUNCHER=OFF
//   ninja -C build-bench appointment_plan_bench && build-bench/bin/appointment_plan_bench
//
// Measured on the shared 2-core build machine (-O2, CPU time per page, 168 rows shown):
//   employee plan 1.5 ms, address plan list mode 6.3 ms, single mode 1.3 ms;
//   the whole-table walk alone 114 ms (the same pages without the seek took 190-260 ms).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "agendo/appointments/appointment_plan.h"
#include "agendo/appointments/appointment_walk.h"
#include "office/office_tables.h"

namespace tessaro::agendo::appointments {
namespace {

constexpr int kAppointments = 100'000;
constexpr int kAddresses = 2'000;

// 100,000 appointments of five employees, 27 a day from 1.1.2020 (about ten years), and the
// addresses they refer to, written once into a folder under the system's temporary folder.
class Office {
 public:
  Office() : folder_((std::filesystem::temp_directory_path() / "appointment_plan_bench/").string()) {
    std::filesystem::create_directories(folder_);
    std::vector<table::Record> appointments;
    const double first_day = make_date(2020, 1, 1)->days;
    for (int i = 0; i < kAppointments; ++i) {
      table::Record r(office::appointments_table().fields.size());
      r[0] = DateTime{first_day + i / 27};
      r[1] = DateTime{(8 + (i % 27) * 0.4) / 24.0};
      r[2] = std::int64_t{1 + i % 5};
      r[3] = std::int64_t{1 + (i * 7) % kAddresses};
      r[4] = DateTime{(9 + (i % 27) * 0.4) / 24.0};
      r[5] = "Beratung Nr. " + std::to_string(i);
      appointments.push_back(std::move(r));
    }
    storage_->create(folder_, "Termin.db", office::appointments_table(), appointments);
    std::vector<table::Record> addresses;
    for (int i = 1; i <= kAddresses; ++i) {
      table::Record r(office::addresses_table().fields.size());
      r[0] = std::int64_t{i};
      r[1] = std::int64_t{i};
      r[2] = true;
      addresses.push_back(std::move(r));
    }
    storage_->create(folder_, "Adressen.db", office::addresses_table(), addresses);
  }

  // One page's work on a fresh session: the logged-in employee 1, a 30-day range in mid-2024.
  template <class Page>
  std::size_t page(std::int64_t selected_from, std::int64_t selected_to, Page&& render) {
    table::Session session(*storage_);
    ModuleTables tables(session);
    tables.Table2.set_database_name(folder_);
    tables.Table3.set_database_name(folder_);
    RequestState state;
    state.EmployeeNumber = 1;
    state.EmployeePrio = 5;
    state.SelectedFrom = selected_from;
    state.SelectedTo = selected_to;
    state.RangeBegin = *make_date(2024, 6, 1);
    state.RangeEnd = DateTime{state.RangeBegin.days + 30};
    ModuleContext ctx{settings_, folders_, state, tables, current_date_time()};
    return render(ctx);
  }

 private:
  std::string folder_;
  std::unique_ptr<table::Storage> storage_ = table::make_paradox_storage();
  Settings settings_;
  Folders folders_{folder_, folder_, folder_};
};

Office& office_tables() {
  static Office office;
  return office;
}

void BM_EmployeePlan(benchmark::State& s) {
  Office& office = office_tables();  // written once, before the timing
  for (auto _ : s)
    benchmark::DoNotOptimize(office.page(0, 99999, [](ModuleContext& c) { return employee_plan(c).size(); }));
}
void BM_AddressPlanList(benchmark::State& s) {
  Office& office = office_tables();  // written once, before the timing
  for (auto _ : s)
    benchmark::DoNotOptimize(office.page(0, 99999, [](ModuleContext& c) { return address_plan(c).size(); }));
}
void BM_AddressPlanSingle(benchmark::State& s) {
  Office& office = office_tables();  // written once, before the timing
  for (auto _ : s) benchmark::DoNotOptimize(office.page(8, 8, [](ModuleContext& c) { return address_plan(c).size(); }));
}
// Reading every appointment's day, the least a plan without the seek would have to do.
void BM_WholeTableWalk(benchmark::State& s) {
  Office& office = office_tables();  // written once, before the timing
  for (auto _ : s)
    benchmark::DoNotOptimize(office.page(0, 99999, [](ModuleContext& c) {
      table::Table& t = c.tables.Table3;
      t.open();
      const AppointmentFields fields(t);
      std::size_t visited = 0;
      visit_range(t, fields, DateTime{-1e6}, DateTime{1e6}, [&] { ++visited; });
      return visited;
    }));
}

BENCHMARK(BM_EmployeePlan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddressPlanList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddressPlanSingle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeTableWalk)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaro::agendo::appointments

BENCHMARK_MAIN();
