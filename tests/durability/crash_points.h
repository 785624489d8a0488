#pragma once
// The crash harness shared by the durability tests: a save recorded once (the steps that change
// the disk, the state after each of its changes), and one trial of it with the power cut before a
// given step (and, optionally, again at each step of the recovery that follows).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "paradox/io/simulated_disk.h"
#include "tests/durability/office_saves.h"
#include "tests/durability/simulated_office.h"

namespace tessaro::durability_test {

struct SaveRecording {
  std::shared_ptr<SimulatedDisk> base;                // the disk before the save (prepared)
  std::vector<std::size_t> ends;                      // steps done when each change returned
  std::vector<std::shared_ptr<SimulatedDisk>> disks;  // [0] before, [i] after change i
  std::vector<OfficeState> states;                    // the tables' states of those disks
  std::size_t total_steps = 0;                        // steps that change the disk, whole save
  std::size_t changes() const { return ends.size(); }
};
SaveRecording record_save(const Save& save);

struct Cut {
  std::size_t at;  // the power goes before this many steps that change the disk are done
  paradox::CutMode mode;
  std::uint64_t seed;
};
std::string describe(const Cut& cut);

struct TrialResult {
  std::vector<std::string> problems;
  bool hot_journal = false;  // the recovery found a change to undo or finish
  std::size_t recovery_cuts = 0;
};
// The save with the power cut, the recovery (the next opener), the checks. With `cut_recovery`,
// the same again with the recovery cut before each of its steps that change the disk (losing
// what it did not sync, and tearing it, in turn).
TrialResult run_trial(const Save& save, const SaveRecording& recording, const Cut& cut, bool cut_recovery);

// The state after a power cut and the recovery (the tables opened by a new process) is
// acceptable: the tables pass the check, and their files equal those after `done` or after
// `done + 1` changes of the save (`exact`: after `done` changes only).
std::vector<std::string> judge(const std::shared_ptr<SimulatedDisk>& disk, const Save& save,
                               const SaveRecording& recording, std::size_t done, bool exact = false);

std::string save_test_name(const Save& save);

}  // namespace tessaro::durability_test
