// pdxtool repair on damaged tables as offices meet them: every kind of damage that `pdxtool check`
// finds (table_damage.h), in every table of the demo office and in copies of the shared sample
// tables written by Paradox itself. The repaired table holds exactly the records check called
// readable, passes check, reads the same in pxlib as in our dump, keeps the original files byte
// for byte in its backup folder, and its report names what was lost.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "tests/hostile/table_damage.h"
#include "tests/support/office.h"
#include "tests/support/program_run.h"
#include "tests/support/table_dump.h"
#include "tests/support/temporary_folder.h"

namespace tessaro_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

ProgramRun tool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {PDXTOOL_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, ".", {}, "", 120s);
}

// The lines of a dump, its header the first (pxlib's read and ours are compared line by line).
std::vector<Row> lines_of(Csv csv) {
  if (csv.header.empty() && csv.rows.empty()) return {};
  csv.rows.insert(csv.rows.begin(), std::move(csv.header));
  return std::move(csv.rows);
}
std::vector<Row> lines_of(const std::string& dump) { return lines_of(parse_csv(dump)); }

// The lines without the columns pxlib cannot read (named in `blobs`).
std::vector<Row> without_columns(const std::vector<Row>& lines, const std::set<std::string>& blobs) {
  if (lines.empty()) return {};
  return lines_of(tessaro_test::without_columns(Csv{lines.front(), {lines.begin() + 1, lines.end()}}, blobs));
}

// The memo, blob, OLE and graphic columns of a table, from `pdxtool info` ("  3 Notiz M240").
std::set<std::string> blob_columns(const fs::path& table) {
  std::set<std::string> names;
  std::istringstream info(tool({"info", table.string()}).output);
  for (std::string line; std::getline(info, line);) {
    std::istringstream words(line);
    std::string number, name, type;
    if (line.starts_with("  ") && words >> number >> name >> type &&
        std::string("MBOGF").find(type[0]) != std::string::npos &&
        std::isdigit(static_cast<unsigned char>(number[0]))) {
      names.insert(name);
    }
  }
  return names;
}

std::uint64_t readable_in(const std::string& check_output) {
  const auto at = check_output.find("Readable: ");
  if (at == std::string::npos) return ~std::uint64_t{0};
  return std::strtoull(check_output.c_str() + at + 10, nullptr, 10);
}

// The files of one table (the .DB and its companions), copied into `to`.
fs::path copy_table(const fs::path& db_file, const fs::path& to) {
  fs::create_directories(to);
  const std::string stem = db_file.stem().string();
  for (const auto& entry : fs::directory_iterator(db_file.parent_path())) {
    if (entry.is_regular_file() && tessaro::iequals(entry.path().stem().string(), stem) &&
        entry.path().extension() != ".lck") {
      fs::copy_file(entry.path(), to / entry.path().filename());
    }
  }
  return to / db_file.filename();
}

std::map<std::string, std::string> folder_bytes(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() != ".lck")
      files[entry.path().filename().string()] = read_file(entry.path());
  }
  return files;
}

// Damage kinds after which every record stays readable (only indexes, counts and links to mend).
bool keeps_every_record(DamageKind kind) {
  switch (kind) {
    case DamageKind::CutShort:
    case DamageKind::ImpossibleFill:
    case DamageKind::KeyOutOfOrder:
    case DamageKind::MemoFileMissing:
    case DamageKind::MemoFileDamaged:
    case DamageKind::ValueOutOfRange: return false;
    default: return true;
  }
}

class TableRepair : public ::testing::Test {
 protected:
  // Damages a copy of `original` and repairs it; checks everything the repair promises.
  void damage_and_repair(const fs::path& original, DamageKind kind, const std::string& name) {
    // A renamed field is no damage repair can mend (the data is whole): the office's check names it.
    if (damage_info(kind).found_by != FoundBy::TableCheck) return;
    const fs::path table = copy_table(original, root_ / name);
    if (!damage_table(table, kind)) return;
    SCOPED_TRACE(name);
    const std::string pristine_dump = tool({"dump", original.string()}).output;
    const auto damaged = folder_bytes(table.parent_path());
    const ProgramRun check = tool({"check", table.string()});
    ASSERT_EQ(check.exit_code, 1) << "check does not find the damage\n" << check.output << check.errors;
    EXPECT_NE(check.output.find("What to do: "), std::string::npos) << check.output;
    const std::uint64_t readable = readable_in(check.output);
    ASSERT_NE(readable, ~std::uint64_t{0}) << check.output;

    const ProgramRun repair = tool({"repair", table.string()});
    ASSERT_EQ(repair.exit_code, 0) << repair.output << repair.errors;
    EXPECT_NE(repair.output.find("The repaired table passes pdxtool check."), std::string::npos) << repair.output;
    // The original of every file repair changed, byte for byte, in the backup folder the
    // report names.
    const auto from = repair.output.find("The original files are kept in ") + 31;
    const fs::path backup = repair.output.substr(from, repair.output.find('\n', from) - from);
    const auto kept = folder_bytes(backup);
    const auto now = folder_bytes(table.parent_path());
    for (const auto& [file, bytes] : damaged) {
      const bool changed = !now.contains(file) || now.at(file) != bytes;
      if (changed) {
        EXPECT_TRUE(kept.contains(file)) << file << " changed but is not in " << backup;
      }
      if (kept.contains(file)) {
        EXPECT_TRUE(kept.at(file) == bytes) << file << " in " << backup << " is not the original";
      }
    }
    EXPECT_LE(kept.size(), damaged.size());

    const ProgramRun after = tool({"check", table.string()});
    EXPECT_EQ(after.exit_code, 0) << after.output;
    const ProgramRun dump = tool({"dump", table.string()});
    ASSERT_EQ(dump.exit_code, 0) << dump.errors;
    const auto rows = lines_of(dump.output);
    EXPECT_EQ(rows.size() - 1, readable) << "check called " << readable << " records readable\n" << check.output;
    if (keeps_every_record(kind)) {
      EXPECT_EQ(dump.output, pristine_dump);
      EXPECT_NE(repair.output.find("Nothing was lost."), std::string::npos) << repair.output;
    } else {
      // Every record kept is one of the table's (but the one whose key bytes were overwritten),
      // and the report names what is not kept.
      const auto pristine_rows = lines_of(pristine_dump);
      const std::set<Row> known(pristine_rows.begin(), pristine_rows.end());
      const auto blobs = blob_columns(table);
      const auto known_without_memos = without_columns(pristine_rows, blobs);
      const std::set<Row> known_values(known_without_memos.begin(), known_without_memos.end());
      std::size_t strangers = 0;
      for (const Row& row : without_columns(rows, blobs)) strangers += known_values.contains(row) ? 0 : 1;
      // The record whose key bytes were overwritten, or whose value out of range was left empty.
      EXPECT_LE(strangers, kind == DamageKind::KeyOutOfOrder || kind == DamageKind::ValueOutOfRange ? 1u : 0u);
      if (rows.size() < pristine_rows.size() || kind == DamageKind::MemoFileMissing ||
          kind == DamageKind::MemoFileDamaged || kind == DamageKind::ValueOutOfRange) {
        EXPECT_NE(repair.output.find("Not kept ("), std::string::npos) << repair.output;
      }
    }
    // pxlib reads the repaired table as we do (its memo reading is broken: without memo columns),
    // but for values pxlib reads otherwise in the undamaged table too (very long decimals, years
    // before 1) and for the one record whose key bytes were overwritten.
    if (tool({"info", table.string()}).output.find("Encrypted: yes") == std::string::npos) {
      const auto blobs = blob_columns(table);
      const ProgramRun pxlib = run_program({PXLIB_DUMP_PROGRAM, "--skip-blobs", table.string()}, ".", {}, "", 60s);
      const ProgramRun pxlib_before =
          run_program({PXLIB_DUMP_PROGRAM, "--skip-blobs", original.string()}, ".", {}, "", 60s);
      ASSERT_EQ(pxlib.exit_code, pxlib_before.exit_code) << pxlib.errors;
      const auto theirs = lines_of(pxlib.output);
      const auto ours = without_columns(rows, blobs);
      ASSERT_EQ(theirs.size(), ours.size());
      std::map<Row, Row> read_before;  // our row of the undamaged table -> pxlib's
      const auto ours_before = without_columns(lines_of(pristine_dump), blobs);
      const auto theirs_before = lines_of(pxlib_before.output);
      for (std::size_t i = 0; i < std::min(ours_before.size(), theirs_before.size()); ++i)
        read_before[ours_before[i]] = theirs_before[i];
      for (std::size_t i = 0; i < ours.size(); ++i) {
        if (theirs[i] == ours[i]) continue;
        const auto before = read_before.find(ours[i]);
        if (before != read_before.end()) {
          EXPECT_EQ(theirs[i], before->second) << "row " << i;
        } else {
          EXPECT_TRUE(kind == DamageKind::KeyOutOfOrder || kind == DamageKind::ValueOutOfRange)
              << "row " << i << " reads otherwise in pxlib";
        }
      }
    }
  }

  tessaro_test::TemporaryFolder temporary_{"table-repair"};
  fs::path root_ = temporary_.path();
};

// CI repairs every damage in three tables of the demo office of different shapes and four
// damages of each sample table (different ones, so that every damage meets several samples);
// TESSARO_REPAIR_ALL=1 repairs every damage in every table (about 7 minutes under the sanitizers).
bool repair_all() {
  const char* all = std::getenv("TESSARO_REPAIR_ALL");
  return all != nullptr && std::string(all) == "1";
}

TEST_F(TableRepair, EveryDamageInEveryDemoTable) {
  Office office("table-repair");
  const std::string year = std::to_string(office.year());
  // Adressen: many blocks, a .PX, two secondary indexes and a .MB; Termin: the largest; Webline:
  // one block and a secondary index.
  std::vector<std::string> tables = {"Adressen.db", "Termin.db", "Webline.db"};
  if (repair_all()) tables.insert(tables.end(), {"Mitarb.db", "post.db", year + "/vertrags.db", year + "/gesell.db"});
  for (const std::string& table : tables) {
    for (const DamageInfo& damage : damage_kinds()) {
      std::string name = table + "-" + damage.name;
      std::replace(name.begin(), name.end(), '/', '-');
      damage_and_repair(office.data() / table, damage.kind, name);
    }
  }
}

TEST_F(TableRepair, DamagedCopiesOfTablesWrittenByParadox) {
  const fs::path samples = fs::path(TESSARO_SOURCE_DIR) / "../shared/paradox-samples";
  if (!fs::exists(samples)) GTEST_SKIP() << "no sample tables in " << samples;
  std::vector<fs::path> tables;
  for (const auto& entry : fs::recursive_directory_iterator(samples)) {
    const std::string ext = tessaro::to_lower_ascii(entry.path().extension().string());
    if (entry.is_regular_file() && ext == ".db") tables.push_back(entry.path());
  }
  ASSERT_FALSE(tables.empty());
  std::sort(tables.begin(), tables.end());
  std::size_t turn = 0;
  for (const fs::path& sample : tables) {
    // A whole sample is left as it is (repair only reports), unless check finds a fault in it.
    const fs::path copy = copy_table(sample, root_ / ("whole-" + sample.stem().string()));
    const auto before = folder_bytes(copy.parent_path());
    const ProgramRun check = tool({"check", copy.string()});
    const ProgramRun repair = tool({"repair", copy.string()});
    EXPECT_EQ(repair.exit_code, 0) << sample << "\n" << repair.output << repair.errors;
    if (check.exit_code == 0) {
      EXPECT_NE(repair.output.find("nothing to repair"), std::string::npos) << repair.output;
      EXPECT_EQ(folder_bytes(copy.parent_path()), before) << sample;
    }
    const auto& kinds = damage_kinds();
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      if (!repair_all() && k % 4 != turn % 4) continue;
      damage_and_repair(sample, kinds[k].kind, sample.stem().string() + "-" + kinds[k].name);
    }
    ++turn;
  }
}

}  // namespace
}  // namespace tessaro_test
