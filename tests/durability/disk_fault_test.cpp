// Disk faults under each save the pages make (office_saves.h), on the simulated disk: every step
// of the save fails in turn (EIO; ENOSPC where space is taken; of the reads, which all fail
// alike, every fourth unless TESSARO_ALL_FAULTS is set), the folder is read-only, the disk fills
// up. Each time the save either ends normally or reports a DatabaseError that names the
// file and the reason; nothing is half stored (the tables hold exactly the changes that
// returned, and no other file is left in their folders); and once the fault is gone, the next
// save recovers what the failure left and works.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/errors.h"
#include "paradox/storage.h"
#include "tests/durability/crash_points.h"

namespace tessaro::durability_test {
namespace {

using paradox::StepKind;

bool takes_space(StepKind kind) {
  return kind == StepKind::Write || kind == StepKind::Create || kind == StepKind::Truncate || kind == StepKind::Sync ||
         kind == StepKind::SyncFolder || kind == StepKind::Rename;
}

struct Outcome {
  std::size_t done = 0;  // changes that returned
  std::string failure;   // the error reported, "" when the save ended normally
};

Outcome run_save(const Save& save, const std::shared_ptr<SimulatedDisk>& disk) {
  Outcome outcome;
  try {
    auto storage = paradox::make_paradox_storage(disk);
    save.run(*storage, [&] { ++outcome.done; });
  } catch (const DatabaseError& error) {
    outcome.failure = error.what();
  }
  return outcome;
}

// The tables hold exactly the changes that returned (and after the fault is gone the save works
// again, the journal recovered first).
void expect_whole(const Save& save, const SaveRecording& recording, const std::shared_ptr<SimulatedDisk>& disk,
                  const Outcome& outcome, const std::string& fault) {
  SCOPED_TRACE(fault +
               (outcome.failure.empty() ? ", the save ended normally" : ", the save failed: " + outcome.failure));
  for (const auto& problem : judge(disk, save, recording, outcome.done, /*exact=*/true)) ADD_FAILURE() << problem;
  if (outcome.done == recording.changes()) return;
  // The save again, now that the disk works (it may need fewer changes: a journal row that the
  // failed save deleted is not there to delete).
  const Outcome again = run_save(save, disk);
  EXPECT_EQ(again.failure, "") << "the next save after the fault";
  EXPECT_GT(again.done, 0u);
  EXPECT_EQ(check_all(*disk, save.tables), std::vector<std::string>{});
}

class DiskFaults : public ::testing::TestWithParam<Save> {};

TEST_P(DiskFaults, EachStepOfTheSaveFailingInTurn) {
  const Save& save = GetParam();
  const SaveRecording recording = record_save(save);
  auto counting = recording.base->clone();
  counting->forget_steps();
  run_save(save, counting);
  const std::vector<paradox::Step> steps = counting->steps();
  std::size_t failed_saves = 0;
  std::size_t reads = 0;
  for (std::size_t at = 0; at < steps.size(); ++at) {
    const StepKind kind = steps[at].kind;
    if (kind == StepKind::Kind || kind == StepKind::List || kind == StepKind::Canonical) continue;
    // Reads fail alike wherever they are: every fourth of them (all with TESSARO_ALL_FAULTS set).
    if ((kind == StepKind::Read || kind == StepKind::Size) && reads++ % 4 != 0 && !std::getenv("TESSARO_ALL_FAULTS")) {
      continue;
    }
    for (const int error : {EIO, ENOSPC}) {
      if (error == ENOSPC && !takes_space(steps[at].kind)) continue;
      auto disk = recording.base->clone();
      disk->forget_steps();
      disk->fail_step(at, error);
      const Outcome outcome = run_save(save, disk);
      const std::string fault = "step " + std::to_string(at) + " (" + paradox::step_name(steps[at].kind) + " " +
                                steps[at].path.string() + ") failing with " + std::strerror(error);
      if (!outcome.failure.empty()) {
        ++failed_saves;
        EXPECT_NE(outcome.failure.find(std::strerror(error)), std::string::npos) << fault << ": " << outcome.failure;
      }
      expect_whole(save, recording, disk, outcome, fault);
      if (::testing::Test::HasFailure()) return;
    }
  }
  std::printf("  %-46s %zu steps, %zu faults made the save fail\n", save.name.c_str(), steps.size(), failed_saves);
}

TEST_P(DiskFaults, AReadOnlyFolderRefusesTheSaveAndChangesNothing) {
  const Save& save = GetParam();
  const SaveRecording recording = record_save(save);
  auto disk = recording.base->clone();
  for (const auto& table : save.tables) disk->set_read_only(table.parent_path(), true);
  const Outcome outcome = run_save(save, disk);
  EXPECT_EQ(outcome.done, 0u);
  EXPECT_NE(outcome.failure.find(std::strerror(EROFS)), std::string::npos) << outcome.failure;
  for (const auto& table : save.tables) disk->set_read_only(table.parent_path(), false);
  expect_whole(save, recording, disk, outcome, "read-only folder");
}

TEST_P(DiskFaults, AFullDiskRefusesTheSaveWhereverItFillsUp) {
  const Save& save = GetParam();
  const SaveRecording recording = record_save(save);
  for (const std::uint64_t room : {0, 100, 600, 2048, 5000, 20000}) {
    auto disk = recording.base->clone();
    disk->set_free_space(room);
    const Outcome outcome = run_save(save, disk);
    if (!outcome.failure.empty()) {
      EXPECT_NE(outcome.failure.find(std::strerror(ENOSPC)), std::string::npos) << outcome.failure;
    }
    disk->set_free_space(std::nullopt);
    expect_whole(save, recording, disk, outcome, std::to_string(room) + " bytes free");
  }
}

INSTANTIATE_TEST_SUITE_P(Saves, DiskFaults, ::testing::ValuesIn(office_saves()),
                         [](const auto& info) { return save_test_name(info.param); });

}  // namespace
}  // namespace tessaro::durability_test
