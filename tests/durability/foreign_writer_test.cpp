// The desktop application writes the tables without knowing our journal. A journal that a power
// cut leaves hot after our change returned (its clearing lost) would be found by the next opener of
// ours after the desktop application changed the table, and rolled back over that change. Here the
// power is cut right after each change of each save returned, or right after a recovery finished;
// a test double of the desktop application then edits the record our change wrote, in place, as it
// would (the whole block and the header's time of the last change written, synced); the next
// opener must keep both: nothing undone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "paradox/format/data_block.h"
#include "paradox/format/header.h"
#include "paradox/storage.h"
#include "tests/durability/crash_points.h"

namespace tessaro::durability_test {
namespace {

namespace fs = std::filesystem;
using paradox::CutMode;
using paradox::FieldType;
using paradox::PowerCut;

constexpr char kDesktopText[] = "Desktop";

// Where a foreign edit goes: a record of a table's .DB, by its block and slot.
struct RecordAt {
  fs::path table;
  std::uint32_t block = 0;
  int slot = 0;
};

// The record that holds the first byte a change wrote into one of `tables` (comparing the disks
// before and after it), if that byte lies in a record the table holds after the change.
std::optional<RecordAt> record_changed(const SimulatedDisk& before, const SimulatedDisk& after,
                                       const std::vector<fs::path>& tables) {
  for (const fs::path& table : tables) {
    const auto old_bytes = before.file(table);
    const auto new_bytes = after.file(table);
    if (!old_bytes || !new_bytes) continue;
    const paradox::FileHeader h = paradox::decode_header(*new_bytes, table.filename().string());
    const std::size_t block_size = static_cast<std::size_t>(h.block_size());
    for (std::size_t at = h.header_size; at < new_bytes->size(); ++at) {
      if (at < old_bytes->size() && (*old_bytes)[at] == (*new_bytes)[at]) continue;
      const std::size_t in_block = (at - h.header_size) % block_size;
      const auto block = static_cast<std::uint32_t>((at - h.header_size) / block_size + 1);
      const auto head = paradox::BlockHeader::decode(
          std::span<const std::uint8_t>(*new_bytes).subspan(h.header_size + (block - 1) * block_size, 6));
      if (in_block < paradox::kBlockHeaderSize) continue;
      const int slot = static_cast<int>((in_block - paradox::kBlockHeaderSize) / h.record_size);
      if (slot >= head.record_count(h.record_size)) continue;
      return RecordAt{table, block, slot};
    }
  }
  return std::nullopt;
}

// The desktop application's edit of one record: its last text field outside the key (none of the
// office's secondary indexes holds it) gets new text; the whole block is written, and the header's
// time of the last change, then synced.
void desktop_edits(SimulatedDisk& disk, const RecordAt& at) {
  auto bytes = *disk.file(at.table);
  const paradox::FileHeader h = paradox::decode_header(bytes, at.table.filename().string());
  std::size_t offset = 0;
  std::optional<std::size_t> text;
  for (std::size_t i = 0; i < h.fields.size(); offset += static_cast<std::size_t>(h.field_lengths[i]), ++i) {
    if (i >= h.key_field_count && h.fields[i].type == FieldType::Alpha &&
        h.field_lengths[i] >= static_cast<int>(sizeof kDesktopText)) {
      text = offset;
    }
  }
  ASSERT_TRUE(text.has_value()) << at.table << " has no text field to edit";
  const std::size_t block_start = h.header_size + (at.block - 1) * static_cast<std::size_t>(h.block_size());
  const std::size_t field = block_start + paradox::kBlockHeaderSize + at.slot * h.record_size + *text;
  std::memcpy(bytes.data() + field, kDesktopText, sizeof kDesktopText);
  bytes[0x60] ^= 0x5A;
  const auto file = disk.open(at.table, paradox::OpenMode::ReadWrite);
  file->write_at(block_start, std::span<const std::uint8_t>(bytes).subspan(block_start, h.block_size()));
  file->write_at(0x60, std::span<const std::uint8_t>(bytes).subspan(0x60, 4));
  file->sync();
}

// What the next opener must leave: the tables as after `done` changes with the desktop's edit.
void expect_nothing_undone(const std::shared_ptr<SimulatedDisk>& disk, const Save& save, const SaveRecording& recording,
                           std::size_t done, const RecordAt& edit) {
  ASSERT_EQ(open_all(disk, save.tables), "");
  EXPECT_EQ(check_all(*disk, save.tables), std::vector<std::string>{});
  auto expected = recording.disks[done]->clone();
  desktop_edits(*expected, edit);
  EXPECT_TRUE(same_files(*disk, *expected, save.tables))
      << "the tables are not as after " << done << " changes with the desktop's edit: "
      << difference(read_state(*disk, save.tables), read_state(*expected, save.tables));
}

class ForeignWriter : public ::testing::TestWithParam<Save> {};

// The power goes right after change k returned; what was not synced is lost (or torn).
TEST_P(ForeignWriter, AfterAChangeReturnedNothingIsUndone) {
  const Save& save = GetParam();
  const SaveRecording recording = record_save(save);
  for (std::size_t k = 1; k <= recording.changes(); ++k) {
    const auto edit = record_changed(*recording.disks[k - 1], *recording.disks[k], save.tables);
    if (!edit) continue;  // the change left no record to edit (a delete)
    for (const CutMode mode : {CutMode::LoseUnsynced, CutMode::Torn}) {
      SCOPED_TRACE("change " + std::to_string(k) + (mode == CutMode::Torn ? ", torn" : ", unsynced lost"));
      auto disk = recording.base->clone(k);
      std::size_t done = 0;
      try {
        auto storage = paradox::make_paradox_storage(disk);
        // The next step that changes the disk, once change k returned, is the one the power cuts.
        save.run(*storage, [&] {
          if (++done == k) disk->cut_power_after(0);
        });
      } catch (const PowerCut&) {
      }
      ASSERT_EQ(done, k);
      disk->power_cut(mode);
      desktop_edits(*disk, *edit);
      expect_nothing_undone(disk, save, recording, k, *edit);
    }
  }
}

// The power goes during the save's first change; the next opener recovers it (rolled back or kept)
// and returns; then the power goes again, losing what the recovery did not sync.
TEST_P(ForeignWriter, AfterARecoveryNothingIsUndone) {
  const Save& save = GetParam();
  const SaveRecording recording = record_save(save);
  const auto edit = record_changed(*recording.disks[0], *recording.disks[1], save.tables);
  if (!edit) GTEST_SKIP() << "the first change leaves no record to edit";
  // Before each step of the first change but its first two (no journal yet to recover).
  for (std::size_t at = 2; at < recording.ends[0]; ++at) {
    SCOPED_TRACE("power cut before step " + std::to_string(at));
    auto disk = recording.base->clone(at);
    disk->forget_steps();
    disk->cut_power_after(at);
    try {
      auto storage = paradox::make_paradox_storage(disk);
      save.run(*storage, [] {});
    } catch (const PowerCut&) {
    }
    disk->power_cut(CutMode::KeepEverything);
    ASSERT_EQ(open_all(disk, save.tables), "");
    disk->power_cut(CutMode::LoseUnsynced);
    // The change is wholly there or wholly absent; the desktop edits the record in either state.
    const std::size_t done = same_files(*disk, *recording.disks[1], save.tables) ? 1 : 0;
    ASSERT_TRUE(done == 1 || same_files(*disk, *recording.disks[0], save.tables));
    const auto at_edit = done == 1 ? edit : record_changed(*recording.disks[1], *recording.disks[0], save.tables);
    if (!at_edit) continue;
    desktop_edits(*disk, *at_edit);
    expect_nothing_undone(disk, save, recording, done, *at_edit);
  }
}

INSTANTIATE_TEST_SUITE_P(Saves, ForeignWriter, ::testing::ValuesIn(office_saves()),
                         [](const auto& info) { return save_test_name(info.param); });

}  // namespace
}  // namespace tessaro::durability_test
