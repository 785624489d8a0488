/*
 * Builds the demo office on a simulated disk and gives the tests their means to judge a disk after
 * a power cut. A test works on its own copy from office_disk(), lets open_all() or read_state()
 * recover a hot journal, and then checks the tables and compares them with an expected disk.
 * same_files() decides on raw bytes and recovers nothing itself, so it must come after the
 * recovery; difference() works on the readable dumps and says where two states part.
 */
#include "tests/durability/simulated_office.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "common/datetime.h"
#include "common/text.h"
#include "office/office_tables.h"
#include "paradox/storage.h"
#include "paradox/table_facts.h"
#include "tools/pdxtool/demo_office.h"

namespace tessaro::durability_test {
namespace fs = std::filesystem;

fs::path year_folder() { return kDataFolder / std::to_string(kYear); }

// Must name the same seven tables that office_disk() creates, or a table goes unchecked.
std::vector<fs::path> office_tables() {
  return {kDataFolder / "Mitarb.db", kDataFolder / "Adressen.db",   kDataFolder / "Termin.db",
          kDataFolder / "post.db",   year_folder() / "vertrags.db", year_folder() / "gesell.db",
          kDataFolder / "Webline.db"};
}

// The static is built on the first call, and callers get clones, so no test can change the
// original. The storage that creates the tables is local to the lambda and gone before the first
// clone is taken.
std::shared_ptr<SimulatedDisk> office_disk() {
  static const std::shared_ptr<SimulatedDisk> made = [] {
    auto disk = std::make_shared<SimulatedDisk>();
    disk->make_folders(year_folder());
    disk->make_folders(kDataFolder / "wachsen");  // for tables a save prepares
    // The office is built for the day on which the saves in office_saves.cpp take place,
    // 14.12.2026.
    const demo::DemoOffice demo_office =
        demo::build_demo_office({demo::DemoScale::Small, *make_date(kYear, 12, 14), kYear, 20261214});
    auto storage = paradox::make_paradox_storage(disk);
    const std::string data = kDataFolder.string() + "/";
    const std::string year = year_folder().string() + "/";
    storage->create(data, "Mitarb.db", office::employees_table(), demo_office.employees);
    storage->create(data, "Adressen.db", office::addresses_table(), demo_office.addresses);
    storage->create(data, "Termin.db", office::appointments_table(), demo_office.appointments);
    storage->create(data, "post.db", office::documents_table(), demo_office.documents);
    storage->create(year, "vertrags.db", office::contracts_table(), demo_office.contracts);
    storage->create(year, "gesell.db", office::companies_table(), demo_office.companies);
    storage->create(data, "Webline.db", office::journal_table(), demo_office.journal);
    return disk;
  }();
  return made->clone();
}

// The disk is not const because a dump may first recover a journal, which writes. The keys are the
// full paths, by which difference() matches two states.
OfficeState read_state(SimulatedDisk& disk, const std::vector<fs::path>& tables) {
  OfficeState state;
  for (const auto& table : tables) {
    std::ostringstream out;
    paradox::dump_csv(table, out, {}, disk);
    state[table.string()] = out.str();
  }
  return state;
}

std::vector<std::string> check_all(SimulatedDisk& disk, const std::vector<fs::path>& tables) {
  std::vector<std::string> problems;
  for (const auto& table : tables) {
    for (const auto& problem : paradox::check_table(table, {}, disk).problems) {
      problems.push_back(table.filename().string() + ": " + problem);
    }
  }
  return problems;
}

std::string difference(const OfficeState& got, const OfficeState& want) {
  for (const auto& [table, text] : want) {
    const auto it = got.find(table);
    if (it == got.end()) return table + " missing";
    if (it->second == text) continue;
    std::istringstream a(it->second), b(text);
    std::string line_a, line_b;
    for (int n = 0;; ++n) {
      const bool more_a = static_cast<bool>(std::getline(a, line_a));
      const bool more_b = static_cast<bool>(std::getline(b, line_b));
      if (!more_a && !more_b) break;
      if (!more_a || !more_b || line_a != line_b) {
        return table + " line " + std::to_string(n) + ": \"" + (more_a ? line_a : "<end>") + "\" instead of \"" +
               (more_b ? line_b : "<end>") + "\"";
      }
    }
    // Reached when the texts differ but their lines do not, as with a missing line break at the
    // very end, which getline does not show.
    return table + " differs";
  }
  return "";
}

std::string open_all(const std::shared_ptr<SimulatedDisk>& disk, const std::vector<fs::path>& tables) {
  try {
    auto storage = paradox::make_paradox_storage(disk);
    // Each opened table is dropped at once: the opening itself is what recovers. The first table
    // that fails ends the loop.
    for (const auto& table : tables) storage->open(table.parent_path().string(), table.filename().string(), {});
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

namespace {

// The files of a table in its folder (by name), without our lock files and journals.
std::map<std::string, std::vector<std::uint8_t>> table_files(const SimulatedDisk& disk, const fs::path& table) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  // Names are compared in capitals, so a companion file counts as the table's however its name is
  // written.
  const std::string stem = to_upper_ascii(table.stem().string());
  for (const auto& name : disk.names(table.parent_path())) {
    const fs::path path(name);
    const std::string ext = to_upper_ascii(path.extension().string());
    if (to_upper_ascii(path.stem().string()) != stem || ext == ".TJR" || ext == ".LCK") continue;
    auto bytes = *disk.file(table.parent_path() / name);
    // The time of the last change (0x60) in the data headers of tables and index data files.
    if ((ext == ".DB" || ext.starts_with(".X")) && bytes.size() >= 0x64) {
      // Clears the four bytes 0x60 to 0x63, which differ between two runs of the same change.
      // Other files, such as .PX and .MB, are compared in full.
      std::fill(bytes.begin() + 0x60, bytes.begin() + 0x64, 0);
    }
    files[name] = std::move(bytes);
  }
  return files;
}

}  // namespace

// Comparing whole maps also catches a file that exists on one disk alone, such as an .MB that was
// not rolled back.
bool same_files(const SimulatedDisk& a, const SimulatedDisk& b, const std::vector<fs::path>& tables) {
  return std::all_of(tables.begin(), tables.end(),
                     [&](const fs::path& table) { return table_files(a, table) == table_files(b, table); });
}

}  // namespace tessaro::durability_test
