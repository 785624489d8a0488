#!/usr/bin/env bash
# Each safeguard of the engine's commit path (and of its reads of damaged tables) removed in turn:
# the tests that must catch it are
# run, and the run fails unless they do. Every file is restored afterwards. By hand (it builds the
# test programs once per safeguard, some minutes each):
#
#   tests/durability/mutation_runs.sh [BUILD_FOLDER [NAME_PART]]   # default build-test; NAME_PART
#                                                                 # picks the safeguards by name
#
# Prints, for each safeguard, the test that failed and its first failure.
set -uo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-test}
only=${2:-}

# name | file | Python expression turning the file's text into the mutant | test program | gtest filter
mutations=(
  "journal synced|paradox/txn/commit.cpp|s.replace('  file->write_at(0, bytes);\n  file->sync();', '  file->write_at(0, bytes);', 1)|durability_test|Saves/CrashAtEveryWrite.*NewAppointment*"
  "folder synced for a new journal|paradox/txn/commit.cpp|s.replace('  if (file->created()) fs.sync_folder(journal.parent_path());\n', '', 1)|durability_test|Saves/CrashAtEveryWrite.*NewAppointment*"
  "table files synced|paradox/txn/commit.cpp|s.replace('  change.file_system().sync_all(to_sync);\n', '', 1)|durability_test|Saves/CrashAtEveryWrite.*NewAppointment*"
  "folder synced for a file the change made|paradox/txn/commit.cpp|s.replace('  if (created) change.file_system().sync_folder(change.folder());\n', '', 1)|durability_test|Saves/CrashAtEveryWrite.*PXRoot*"
  "restored files synced in a rollback|paradox/txn/commit.cpp|s.replace('  fs.sync_all(to_sync);\n  if (removed_any)', '  if (removed_any)', 1)|durability_test|Saves/CrashAtEveryWrite.*NewAppointment*"
  "folder synced after a rollback removed a file|paradox/txn/commit.cpp|s.replace('  if (removed_any) fs.sync_folder(folder);\n', '', 1)|durability_test|Saves/CrashAtEveryWrite.*PXRoot*"
  "a complete change kept by the recovery|paradox/txn/commit.cpp|s.replace('change_complete(fs, folder, *content)) {', 'change_complete(fs, folder, *content) && false) {', 1)|durability_test|Saves/CrashAtEveryWrite.*NewAppointment*"
  "a failed change rolled back|paradox/txn/commit.cpp|s.replace('      roll_back(fs, journal, Force::Yes);', '', 1)|durability_test|Saves/DiskFaults.EachStep*NewAppointment*"
  "a change refused while a companion cannot be read|paradox/storage/table_changes.cpp|s.replace('  if (!fresh.snapshot->problems.empty()) {', '  if (!fresh.snapshot->problems.empty() && false) {', 1)|durability_test|Saves/DiskFaults.EachStep*NewAddress*"
  "a stored change not reported as failed (the cursor placed again)|paradox/storage/table_changes.cpp|s.replace('  try {\n    return positioned(index_name, target);\n  } catch (const DatabaseError&) {\n  }\n', '', 1)|durability_test|Saves/DiskFaults.EachStep*NewContract*"
  "readers make no lock file|paradox/txn/lock_file.cpp|s.replace('    if (fs_.kind(file) != EntryKind::File) return nullptr;\n    try {\n      opened = fs_.open(file, OpenMode::ReadWrite);', '    try {\n      opened = fs_.open(file, OpenMode::ReadWriteCreate);', 1)|paradox_test|ReadingMakesNoFile.*"
  "a new lock file's writer waits for readers without one|paradox/txn/lock_file.cpp|s.replace('    if (first_exclusive && beside_table) wait_for_unlocked_readers', '    if (first_exclusive && beside_table && false) wait_for_unlocked_readers', 1)|paradox_test|FirstLockFile.*"
  "a reader looks again for the lock file once it holds the folder|paradox/txn/lock_file.cpp|s.replace('  if (fs_.kind(lock_file) == EntryKind::Missing) return true;', '  return true;', 1)|paradox_test|FirstLockFile.*"
  "the journal's clearing synced|paradox/txn/commit.cpp|s.replace('  file->write_at(0, zeros);\n  file->sync();', '  file->write_at(0, zeros);', 1)|durability_test|Saves/ForeignWriter.*"
  "a negative count but the empty block's is damage|paradox/format/data_block.cpp|s.replace('  if (last_record_offset == -record_size) return 0;', '  if (last_record_offset < 0) return 0;', 1)|no_silent_loss_test|NoSilentLoss.*"
  "a search checks the order of the index entries it passes|paradox/read/index_tree.cpp|s.replace('    check_index_order(tree_->name()', '    if (false) check_index_order(tree_->name()', 1)|no_silent_loss_test|NoSilentLoss.*"
  "a change checks the order of the index entries it passes|paradox/write/index_tree_editor.cpp|s.replace('  check_index_order(tree_.name()', '  if (false) check_index_order(tree_.name()', 1)|damaged_storage_test|DamagedStorage.ChangesRefused*"
  "a search through the index finds no record skipped before it|paradox/read/chain_cursor.cpp|s.replace('if (snapshot_->px && slot == 0 && slot < block.records) check', 'if (false) check', 1)|no_silent_loss_test|NoSilentLoss.*"
  "values out of their type's range named by check|paradox/facts/table_check.cpp|s.replace('value_out_of_range(slot_def.def, field); !outside.empty()) {', 'value_out_of_range(slot_def.def, field); false) {', 1)|no_silent_loss_test|NoSilentLoss.*"
  "slots of a damaged count that read as no record left out|paradox/facts/salvage.cpp|s.replace('if (!counted ' + chr(124) * 2 + ' in_key) {', 'if (in_key) {', 1)|no_silent_loss_test|NoSilentLoss.Repair*"
  "a field the web module reads named when missing|tools/pdxtool/office_check.cpp|s.replace('  for (const std::string& wanted : table.fields) {', '  for (const std::string& wanted : std::vector<std::string>{}) {', 1)|no_silent_loss_test|NoSilentLoss.*"
  "text in memory in the order of the table's sort order|agendo/table/memory_storage.cpp|s.replace('.type == FieldType::Alpha)\n      return paradox::compare_index_text', '.type == FieldType::Alpha && false)\n      return paradox::compare_index_text', 1)|agendo_table_test|Storages/SortOrder.*"
)

status=0
for mutation in "${mutations[@]}"; do
  IFS='|' read -r name file change program filter <<<"$mutation"
  [[ -n $only && $name != *"$only"* ]] && continue
  cp "$file" "$file.unmutated"
  python3 - "$file" "$change" <<'EOF'
import sys
path, change = sys.argv[1], sys.argv[2]
s = open(path).read()
mutant = eval(change)
if mutant == s:
    sys.exit(f"mutation does not apply to {path}")
open(path, "w").write(mutant)
EOF
  applied=$?
  if ((applied == 0)) && ninja -C "$build" "$program" >/tmp/mutation_build.log 2>&1; then
    output=$("$build/bin/$program" --gtest_filter="$filter" 2>&1)
    if grep -q '^\[  FAILED  \]' <<<"$output"; then
      failed=$(grep -m1 '^\[  FAILED  \]' <<<"$output" | sed 's/^\[  FAILED  \] //; s/, where GetParam.*//; s/ ([0-9]* ms)//')
      why=$(grep -m1 -E 'Failure|power cut before|step [0-9]+ \(' <<<"$output" | cut -c1-220)
      first=$(grep -m1 -E '(changes had returned|check:|instead of|Expected|Which is|Actual)' <<<"$output" | cut -c1-220)
      echo "REMOVED: $name -> FAILS: $failed"
      echo "    $why"
      echo "    $first"
    else
      echo "REMOVED: $name -> NOT CAUGHT by $program --gtest_filter=$filter"
      status=1
    fi
  else
    echo "REMOVED: $name -> could not apply or build (see /tmp/mutation_build.log)"
    status=1
  fi
  mv "$file.unmutated" "$file"
  touch "$file"  # newer than the mutant's objects, so that the next build compiles it again
done
ninja -C "$build" durability_test paradox_test no_silent_loss_test damaged_storage_test agendo_table_test >/dev/null 2>&1
exit "$status"
