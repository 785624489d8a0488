// Power cuts at every write: each save the pages make (office_saves.h) runs on a simulated disk
// whose power is cut before each step that changes it, in turn; what was not synced is then lost
// (or torn: any subset of its sectors and folder names survives, or kept: the process was only
// killed); the next opener recovers; and then every table the save touches passes pdxtool's
// check, holds the state before or after each of the save's changes (wholly there or wholly
// absent; every change that returned is there), and its folder holds the same files as in that
// state. The recovery itself is cut at each of its own steps too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "paradox/format/header.h"
#include "paradox/storage.h"
#include "tests/durability/crash_points.h"

namespace tessaro::durability_test {
namespace {

using paradox::CutMode;

// By hand, TESSARO_CRASH_SEEDS=n (e.g. 8): n torn variants of each cut, and every recovery cut
// again at each of its steps. In the normal tests: one torn variant, and the recoveries after
// every third torn cut and every third killed process (their journals undo changes that partly
// reached the disk) and after every sixth cut that lost what was not synced.
bool thorough() { return std::getenv("TESSARO_CRASH_SEEDS") != nullptr; }

int torn_seeds() {
  const int seeds = thorough() ? std::atoi(std::getenv("TESSARO_CRASH_SEEDS")) : 1;
  return seeds > 0 ? seeds : 1;
}

bool cut_recovery(const Cut& cut) {
  if (thorough()) return true;
  return cut.mode == CutMode::LoseUnsynced ? cut.at % 6 == 1 : cut.at % 3 == 1;
}

class CrashAtEveryWrite : public ::testing::TestWithParam<Save> {};

TEST_P(CrashAtEveryWrite, EveryTableIsWholeAndEveryReturnedChangeStays) {
  const Save& save = GetParam();
  const SaveRecording recording = record_save(save);
  ASSERT_GT(recording.changes(), 0u);
  std::printf("  %-46s %zu changes, %zu steps that change the disk\n", save.name.c_str(), recording.changes(),
              recording.total_steps);

  std::vector<Cut> cuts;
  for (std::size_t at = 0; at <= recording.total_steps; ++at) {
    cuts.push_back({at, CutMode::LoseUnsynced, 1});
    cuts.push_back({at, CutMode::KeepEverything, 1});
    for (int seed = 1; seed <= torn_seeds(); ++seed)
      cuts.push_back({at, CutMode::Torn, static_cast<std::uint64_t>(seed)});
  }
  std::size_t trials = 0, hot = 0, recovery_cuts = 0;
  for (const Cut& cut : cuts) {
    const TrialResult result = run_trial(save, recording, cut, cut_recovery(cut));
    trials += 1 + result.recovery_cuts;
    hot += result.hot_journal ? 1 : 0;
    recovery_cuts += result.recovery_cuts;
    for (const auto& problem : result.problems) ADD_FAILURE() << describe(cut) << ": " << problem;
    if (!result.problems.empty()) break;
  }
  std::printf("  %-46s %zu trials, %zu with a hot journal, %zu cuts during recovery\n", "", trials, hot, recovery_cuts);
}

INSTANTIATE_TEST_SUITE_P(Saves, CrashAtEveryWrite, ::testing::ValuesIn(office_saves()),
                         [](const auto& info) { return save_test_name(info.param); });

// The saves do what their names say (so that the cuts above meet a block split, a root split, a
// memo in the .MB and a file the change creates).
TEST(OfficeSaves, MeetTheCasesTheyAreMeantFor) {
  const auto facts = [](paradox::SimulatedDisk& disk, const std::filesystem::path& file) {
    const auto bytes = disk.file(file);
    return bytes ? paradox::decode_header(*bytes, file.filename().string()) : paradox::FileHeader{};
  };
  for (const Save& save : office_saves()) {
    SCOPED_TRACE(save.name);
    const SaveRecording recording = record_save(save);
    auto& before = *recording.disks.front();
    auto& after = *recording.disks.back();
    if (save.name.find("splitting a block") != std::string::npos) {
      const auto table = kDataFolder / "Termin.db";
      EXPECT_EQ(facts(after, table).blocks_in_use, facts(before, table).blocks_in_use + 1);
      EXPECT_EQ(facts(after, table).record_count, facts(before, table).record_count + 1);
    }
    if (save.name.find(".PX root") != std::string::npos) {
      const auto px = root_split_table().parent_path() / "WACHSEN.PX";
      EXPECT_EQ(facts(before, px).index_levels, 1);
      EXPECT_EQ(facts(after, px).index_levels, 2);
      EXPECT_FALSE(before.file(root_split_table().parent_path() / "WACHSEN.MB").has_value());
      EXPECT_TRUE(after.file(root_split_table().parent_path() / "WACHSEN.MB").has_value());
    }
    if (save.name.find("memo") != std::string::npos) {
      const auto mb = kDataFolder / "Adressen.mb";
      ASSERT_TRUE(after.file(mb).has_value());
      EXPECT_NE(*after.file(mb), *before.file(mb));
    }
  }
}

}  // namespace
}  // namespace tessaro::durability_test
