// The Paradox engine on the large demo office's Adressen.db (20,000 addresses, 5,000 customers):
// full scans through the storage and through the table layer, the customer list's ordered and
// filtered scan through "IKundenNr", find key on "ILftNr", and next to them pxlib reading the same
// file. Run:  build-bench/bin/engine_bench   (results: docs/benchmarks.md, "Table engine")
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "office/office_tables.h"
#include "agendo/table/storage.h"
#include "agendo/table/table.h"
#include "bench/pxlib_scan.h"
#include "tools/pdxtool/demo_office.h"

namespace {

using namespace tessaro;
using namespace tessaro::agendo;

// The large demo office's address table, written once per run into a temporary folder.
class LargeOffice {
 public:
  static LargeOffice& get() {
    static LargeOffice office;
    return office;
  }
  const std::string& folder() const { return folder_; }
  std::filesystem::path table() const { return dir_ / "Adressen.db"; }
  std::int64_t addresses() const { return addresses_; }
  std::int64_t visible_customers() const { return visible_customers_; }

  ~LargeOffice() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

 private:
  LargeOffice() {
    dir_ = std::filesystem::temp_directory_path() / ("engine-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    folder_ = demo::data_folder_text(dir_);
    const demo::DemoOffice office =
        demo::build_demo_office({demo::DemoScale::Large, *tessaro::make_date(2026, 12, 14), 0, 20261214});
    table::make_paradox_storage()->create(folder_, "Adressen.db", office::addresses_table(), office.addresses);
    addresses_ = static_cast<std::int64_t>(office.addresses.size());
    for (const table::Record& a : office.addresses)
      if (std::get<std::int64_t>(a[1]) >= 1 && std::get<bool>(a[2])) ++visible_customers_;
  }
  std::filesystem::path dir_;
  std::string folder_;
  std::int64_t addresses_ = 0;
  std::int64_t visible_customers_ = 0;
};

// Bytes this process has read through read()/pread() so far (/proc/self/io "rchar"), less what
// reading /proc/self/io itself costs.
std::int64_t bytes_read() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::int64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

std::int64_t read_overhead() {
  static const std::int64_t overhead = [] {
    const std::int64_t a = bytes_read();
    const std::int64_t b = bytes_read();
    return b - a;
  }();
  return overhead;
}

// Opening the table: the bytes it reads, next to the sizes of the table's files.
void BM_StorageOpen(benchmark::State& state) {
  LargeOffice& office = LargeOffice::get();
  const auto storage = table::make_paradox_storage();
  read_overhead();
  std::int64_t opens = 0;
  const std::int64_t before = bytes_read();
  for (auto _ : state) {
    auto stored = storage->open(office.folder(), "Adressen.db", {});
    benchmark::DoNotOptimize(stored->record_count());
    ++opens;
  }
  const std::int64_t after = bytes_read();
  state.counters["bytes_per_open"] = static_cast<double>(after - before - read_overhead()) / static_cast<double>(opens);
  for (const char* suffix : {".db", ".px", ".mb"}) {
    std::error_code missing;
    const auto size = std::filesystem::file_size(office.table().replace_extension(suffix), missing);
    state.counters[std::string("file") + suffix] = missing ? 0.0 : static_cast<double>(size);
  }
}
BENCHMARK(BM_StorageOpen)->Unit(benchmark::kMillisecond);

// Open and read every record in primary order.
void BM_StorageFullScan(benchmark::State& state) {
  LargeOffice& office = LargeOffice::get();
  const auto storage = table::make_paradox_storage();
  std::int64_t records = 0;
  for (auto _ : state) {
    auto stored = storage->open(office.folder(), "Adressen.db", {});
    auto cursor = stored->cursor("");
    std::int64_t seen = 0;
    for (bool more = cursor->first(); more; more = cursor->next()) {
      benchmark::DoNotOptimize(cursor->record().data());
      ++seen;
    }
    records += seen;
  }
  state.SetItemsProcessed(records);
  state.counters["records"] = static_cast<double>(office.addresses());
}
BENCHMARK(BM_StorageFullScan)->Unit(benchmark::kMillisecond);

// Every record of a table opened once: the decoding rate alone.
void BM_StorageScanOpenTable(benchmark::State& state) {
  LargeOffice& office = LargeOffice::get();
  const auto storage = table::make_paradox_storage();
  auto stored = storage->open(office.folder(), "Adressen.db", {});
  std::int64_t records = 0;
  for (auto _ : state) {
    auto cursor = stored->cursor("");
    for (bool more = cursor->first(); more; more = cursor->next()) {
      benchmark::DoNotOptimize(cursor->record().data());
      ++records;
    }
  }
  state.SetItemsProcessed(records);
}
BENCHMARK(BM_StorageScanOpenTable)->Unit(benchmark::kMillisecond);

void BM_TableLayerFullScan(benchmark::State& state) {
  LargeOffice& office = LargeOffice::get();
  const auto storage = table::make_paradox_storage();
  table::Session session(*storage);
  std::int64_t records = 0;
  for (auto _ : state) {
    table::Table addresses(session, "Adressen.db");
    addresses.set_database_name(office.folder());
    addresses.open();
    table::Field lft_nr = addresses.field_by_name("LftNr");
    table::Field name = addresses.field_by_name("Name");
    for (addresses.first(); !addresses.eof(); addresses.next()) {
      benchmark::DoNotOptimize(lft_nr.as_integer());
      benchmark::DoNotOptimize(name.as_string());
      ++records;
    }
  }
  state.SetItemsProcessed(records);
}
BENCHMARK(BM_TableLayerFullScan)->Unit(benchmark::kMillisecond);

// The customer list of an employee of rights level 3: index "IKundenNr", its filter, the fields
// of the address row.
void BM_CustomerListScan(benchmark::State& state) {
  LargeOffice& office = LargeOffice::get();
  const auto storage = table::make_paradox_storage();
  table::Session session(*storage);
  std::int64_t visible = 0;
  for (auto _ : state) {
    table::Table addresses(session, "Adressen.db");
    addresses.set_database_name(office.folder());
    addresses.set_index_name("IKundenNr");
    addresses.set_filter("(KundenNr >= 1) and (KundenNr <= 99999) and (Aktiv=1)");
    addresses.set_filtered(true);
    addresses.open();
    for (addresses.first(); !addresses.eof(); addresses.next()) {
      for (const char* field :
           {"LftNr", "Kundennr", "Vorname", "Name", "Anschrift1", "PLZ", "Stadt", "Telefon1", "Email"})
        benchmark::DoNotOptimize(addresses.field_by_name(field).as_string());
      ++visible;
    }
  }
  state.SetItemsProcessed(visible);
  state.counters["visible"] = static_cast<double>(office.visible_customers());
}
BENCHMARK(BM_CustomerListScan)->Unit(benchmark::kMillisecond);

// Find key on LftNr in an open table, as the customer page (primary index) and the address save
// ("ILftNr") do; the counters say how many bytes the finds read from the files (steady state)
// and what the first find of a freshly opened table reads.
void BM_FindKeyLftNr(benchmark::State& state) {
  LargeOffice& office = LargeOffice::get();
  const std::string index = state.range(0) == 0 ? "" : "ILftNr";
  state.SetLabel(index.empty() ? "primary index" : "ILftNr");
  const auto storage = table::make_paradox_storage();
  table::Session session(*storage);
  {
    table::Table cold(session, "Adressen.db");
    cold.set_database_name(office.folder());
    cold.set_index_name(index);
    cold.open();
    read_overhead();
    const std::int64_t before = bytes_read();
    const bool found = cold.find_key({std::int64_t{office.addresses() / 2 + 7}});
    const std::int64_t after = bytes_read();
    state.counters["first_find_bytes"] = static_cast<double>(after - before - read_overhead());
    if (!found) state.SkipWithError("first find failed");
  }
  table::Table addresses(session, "Adressen.db");
  addresses.set_database_name(office.folder());
  addresses.set_index_name(index);
  addresses.open();
  std::uint64_t next = 12345;
  std::int64_t finds = 0;
  const std::int64_t before = bytes_read();
  for (auto _ : state) {
    next = next * 6364136223846793005ULL + 1442695040888963407ULL;
    const auto key = static_cast<std::int64_t>((next >> 33) % static_cast<std::uint64_t>(office.addresses())) + 1;
    if (!addresses.find_key({key})) state.SkipWithError("find failed");
    benchmark::DoNotOptimize(addresses.field_by_name("Name").as_string());
    ++finds;
  }
  const std::int64_t after = bytes_read();
  state.SetItemsProcessed(finds);
  state.counters["bytes_per_find"] =
      finds ? static_cast<double>(after - before - read_overhead()) / static_cast<double>(finds) : 0;
}
BENCHMARK(BM_FindKeyLftNr)->Arg(0)->Arg(1);

// pxlib reading the same file: open, every record, every field it reads (memo skipped).
void BM_PxlibFullScan(benchmark::State& state) {
  LargeOffice& office = LargeOffice::get();
  const std::string path = office.table().string();
  std::int64_t records = 0;
  for (auto _ : state) {
    const long read = pxlib_full_scan(path.c_str());
    if (read < 0) {
      state.SkipWithError("pxlib could not read the table");
      break;
    }
    records += read;
  }
  state.SetItemsProcessed(records);
}
BENCHMARK(BM_PxlibFullScan)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
