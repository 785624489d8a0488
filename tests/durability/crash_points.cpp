#include "tests/durability/crash_points.h"

#include <algorithm>
#include <cctype>

#include "paradox/storage.h"

namespace tessaro::durability_test {
namespace {

using paradox::CutMode;
using paradox::PowerCut;

const char* mode_name(CutMode mode) {
  switch (mode) {
    case CutMode::LoseUnsynced: return "unsynced lost";
    case CutMode::Torn: return "torn";
    case CutMode::KeepEverything: return "process killed";
  }
  return "?";
}

// A new storage (a new process) on the disk runs the save; `done` counts its changes that
// returned. A power cut ends it.
void run_save(const Save& save, const std::shared_ptr<SimulatedDisk>& disk, std::size_t& done) {
  try {
    auto storage = paradox::make_paradox_storage(disk);
    save.run(*storage, [&] { ++done; });
  } catch (const PowerCut&) {
  }
}

}  // namespace

SaveRecording record_save(const Save& save) {
  SaveRecording recording;
  recording.base = office_disk();
  if (save.prepare) {
    auto storage = paradox::make_paradox_storage(recording.base);
    save.prepare(*storage);
  }
  recording.base->forget_steps();
  auto disk = recording.base->clone();
  recording.disks.push_back(recording.base->clone());
  {
    auto storage = paradox::make_paradox_storage(disk);
    save.run(*storage, [&] {
      recording.ends.push_back(disk->changing_steps());
      recording.disks.push_back(disk->clone());
    });
  }
  recording.total_steps = disk->changing_steps();
  for (const auto& copy : recording.disks) {
    recording.states.push_back(read_state(*copy, save.tables));
  }
  return recording;
}

std::string describe(const Cut& cut) {
  return std::string("power cut before step ") + std::to_string(cut.at) + " (" + mode_name(cut.mode) +
         (cut.mode == CutMode::Torn ? ", seed " + std::to_string(cut.seed) : std::string()) + ")";
}

std::vector<std::string> judge(const std::shared_ptr<SimulatedDisk>& disk, const Save& save,
                               const SaveRecording& recording, std::size_t done, bool exact) {
  std::vector<std::string> problems;
  if (const std::string error = open_all(disk, save.tables); !error.empty()) {
    problems.push_back("the tables cannot be opened: " + error);
    return problems;
  }
  for (const auto& problem : check_all(*disk, save.tables)) problems.push_back("check: " + problem);
  const std::size_t last = exact ? done : std::min(done + 1, recording.changes());
  bool matched = false;
  for (std::size_t i = done; i <= last && !matched; ++i) matched = same_files(*disk, *recording.disks[i], save.tables);
  if (!matched) {
    const OfficeState state = read_state(*disk, save.tables);
    const std::string near = difference(state, recording.states[done]);
    problems.push_back(
        std::to_string(done) + " of " + std::to_string(recording.changes()) +
        " changes had returned; the tables are in no state the save went through" +
        (near.empty() ? " (other files, or other bytes)" : " (against the last returned: " + near + ")"));
  }
  return problems;
}

TrialResult run_trial(const Save& save, const SaveRecording& recording, const Cut& cut, bool cut_recovery) {
  TrialResult result;
  auto disk = recording.base->clone(cut.seed);
  disk->forget_steps();
  disk->cut_power_after(cut.at);
  std::size_t done = 0;
  run_save(save, disk, done);
  disk->power_cut(cut.mode);
  disk->forget_steps();

  // The recovery, counted on a copy; then cut at each of its steps.
  auto recovered = disk->clone(cut.seed + 1000);
  result.problems = judge(recovered, save, recording, done);
  // The recovery's steps (the check and the comparisons change nothing).
  const std::size_t recovery_steps = recovered->changing_steps();
  result.hot_journal = recovery_steps > 0;
  if (!result.problems.empty() || !cut_recovery || recovery_steps == 0) return result;
  // Before each step of the recovery, and once it is done (before the next save syncs anything).
  for (std::size_t at = 0; at <= recovery_steps; ++at) {
    // What the recovery wrote is lost, or torn (then its cleared journal may survive while a byte
    // it restored does not): in turn, and both once it is done.
    std::vector<CutMode> modes{at % 2 == 0 ? CutMode::LoseUnsynced : CutMode::Torn};
    if (at == recovery_steps) modes = {CutMode::LoseUnsynced, CutMode::Torn};
    for (const CutMode mode : modes) {
      auto again = disk->clone(cut.seed + 2000 + at);
      again->cut_power_after(at);
      try {
        open_all(again, save.tables);
      } catch (const PowerCut&) {
      }
      again->power_cut(mode);
      ++result.recovery_cuts;
      for (auto& problem : judge(again, save, recording, done)) {
        result.problems.push_back("recovery cut before its step " + std::to_string(at) + ": " + problem);
      }
      if (!result.problems.empty()) return result;
    }
  }
  return result;
}

std::string save_test_name(const Save& save) {
  std::string name;
  bool upper = true;
  for (const char c : save.name) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
      upper = false;
    } else {
      upper = true;
    }
  }
  return name;
}

}  // namespace tessaro::durability_test
