// The simulated disk keeps what a real one keeps across a power cut, and no more: the durability
// tests are only as strong as this model.
#include "paradox/io/simulated_disk.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>

namespace tessaro::paradox {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }

// An absent file gives "<missing>" and a file that exists but is empty gives "", so the cases
// below can tell a lost name from lost bytes.
std::string content(const SimulatedDisk& disk, const std::string& path) {
  const auto file = disk.file(path);
  return file ? std::string(file->begin(), file->end()) : "<missing>";
}

class SimulatedDiskTest : public ::testing::Test {
 protected:
  // put_file is durable, so "/d/old" and its eleven bytes are there after a cut in whichever mode
  // a test picks.
  SimulatedDiskTest() {
    disk_->make_folders("/d");
    disk_->put_file("/d/old", bytes("old content"));
  }
  std::shared_ptr<SimulatedDisk> disk_ = std::make_shared<SimulatedDisk>();
};

TEST_F(SimulatedDiskTest, APowerCutKeepsWhatWasSyncedAndNothingElse) {
  struct Case {
    const char* name;
    CutMode mode;
    bool sync_file;
    bool sync_folder;
    const char* old_after;   // /d/old after writing "NEW" at 0
    const char* made_after;  // /d/made, created with "made"
  };
  // Writing "NEW" over the first three bytes of "old content" gives "NEW content". In the third
  // row the name "/d/made" was made durable by the folder sync but its bytes were not, so the file
  // is there and empty.
  const Case kCases[] = {
      {"nothing synced", CutMode::LoseUnsynced, false, false, "old content", "<missing>"},
      {"files synced, folder not", CutMode::LoseUnsynced, true, false, "NEW content", "<missing>"},
      {"folder synced, files not", CutMode::LoseUnsynced, false, true, "old content", ""},
      {"everything synced", CutMode::LoseUnsynced, true, true, "NEW content", "made"},
      {"a killed process", CutMode::KeepEverything, false, false, "NEW content", "made"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Every case starts from its own copy, so what one cut destroys does not reach the next row.
    auto disk = disk_->clone();
    auto old = disk->open("/d/old", OpenMode::ReadWrite);
    old->write_at(0, bytes("NEW"));
    auto made = disk->open("/d/made", OpenMode::ReadWriteCreate);
    EXPECT_TRUE(made->created());
    made->write_at(0, bytes("made"));
    if (c.sync_file) {
      old->sync();
      made->sync();
    }
    if (c.sync_folder) disk->sync_folder("/d");
    disk->power_cut(c.mode);
    EXPECT_EQ(content(*disk, "/d/old"), c.old_after);
    EXPECT_EQ(content(*disk, "/d/made"), c.made_after);
    // The handle was opened before the cut, so its read must throw even in the mode that keeps all
    // the bytes.
    std::vector<std::uint8_t> buffer(3);
    EXPECT_THROW(old->read_at(0, buffer), PowerCut) << "files of before the cut are dead";
  }
}

// The rename replaces a name that exists, so undoing it has to bring back both: the old file under
// "/d/old" and the renamed one under "/d/new".
TEST_F(SimulatedDiskTest, ARenameOrRemovalNotSyncedIsUndoneByAPowerCut) {
  disk_->put_file("/d/new", bytes("replacement"));
  disk_->rename("/d/new", "/d/old");
  disk_->power_cut(CutMode::LoseUnsynced);
  EXPECT_EQ(content(*disk_, "/d/old"), "old content");
  EXPECT_EQ(content(*disk_, "/d/new"), "replacement");
  EXPECT_TRUE(disk_->remove("/d/new"));
  // Without this sync the removal would be undone by the next cut, as the rename was.
  disk_->sync_folder("/d");
  disk_->power_cut(CutMode::LoseUnsynced);
  EXPECT_EQ(content(*disk_, "/d/new"), "<missing>");
}

TEST_F(SimulatedDiskTest, ATornCutKeepsAnySubsetOfTheUnsyncedSectors) {
  // 2048 bytes are four sectors of 512, which gives 16 possible outcomes for a torn overwrite.
  disk_->put_file("/d/big", std::vector<std::uint8_t>(2048, 'o'));
  std::set<std::string> outcomes;
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    auto disk = disk_->clone(seed);
    disk->open("/d/big", OpenMode::ReadWrite)->write_at(0, std::vector<std::uint8_t>(2048, 'n'));
    disk->power_cut(CutMode::Torn);
    const auto after = *disk->file("/d/big");
    // The write stays within the old length, so whichever sectors survive, the size cannot change.
    ASSERT_EQ(after.size(), 2048u);
    std::string sectors;
    for (std::size_t at = 0; at < after.size(); at += 512) {
      EXPECT_TRUE(std::all_of(after.begin() + at, after.begin() + at + 512, [&](auto b) { return b == after[at]; }))
          << "a sector is written whole or not at all";
      // One letter stands for each sector, so "onno" means that the two middle sectors were kept.
      sectors += static_cast<char>(after[at]);
    }
    outcomes.insert(sectors);
  }
  // A model that kept or lost the write as a whole would give just two outcomes, "oooo" and
  // "nnnn".
  EXPECT_GT(outcomes.size(), 4u) << "the sectors survive independently";
}

TEST_F(SimulatedDiskTest, LocksOfTwoOpenFilesExcludeEachOtherUntilThePowerGoes) {
  auto a = disk_->open("/d/old", OpenMode::Read);
  auto b = disk_->open("/d/old", OpenMode::Read);
  EXPECT_TRUE(a->try_lock(LockMode::Shared));
  EXPECT_TRUE(b->try_lock(LockMode::Shared));
  // The second file cannot go from shared to exclusive while the first still holds its shared
  // lock; after the unlock below the same request succeeds.
  EXPECT_FALSE(b->try_lock(LockMode::Exclusive));
  a->unlock();
  EXPECT_TRUE(b->try_lock(LockMode::Exclusive));
  EXPECT_FALSE(a->try_lock(LockMode::Shared));
  auto folder = disk_->open("/d", OpenMode::Folder);
  auto other_folder = disk_->open("/d", OpenMode::Folder);
  EXPECT_TRUE(folder->try_lock(LockMode::Shared));
  EXPECT_FALSE(other_folder->try_lock(LockMode::Exclusive));
  // Here b still holds its exclusive lock and is still in scope, so the lock below can be had only
  // because the cut released it.
  disk_->power_cut(CutMode::KeepEverything);
  EXPECT_TRUE(disk_->open("/d/old", OpenMode::Read)->try_lock(LockMode::Exclusive));
}

TEST_F(SimulatedDiskTest, FaultsFailTheChosenStepWithTheChosenError) {
  // Step numbers count from here, so opening is step 0 and the write is step 1, the one made to
  // fail.
  disk_->forget_steps();
  disk_->fail_step(1, EIO);
  auto file = disk_->open("/d/old", OpenMode::ReadWrite);  // step 0
  try {
    file->write_at(0, bytes("x"));  // step 1
    FAIL() << "the write should fail";
  } catch (const FileSystemError& error) {
    EXPECT_EQ(error.error_number(), EIO);
    EXPECT_NE(std::string(error.what()).find("/d/old"), std::string::npos);
  }
  EXPECT_EQ(content(*disk_, "/d/old"), "old content");
  // Looking at the content is not a step, so only the open and the failed write are in the log.
  ASSERT_EQ(disk_->steps().size(), 2u);
  EXPECT_EQ(disk_->steps()[1].kind, StepKind::Write);

  disk_->set_read_only("/d", true);
  EXPECT_THROW(disk_->open("/d/old", OpenMode::ReadWrite), FileSystemError);
  EXPECT_EQ(content(*disk_, "/d/old"), "old content");
  disk_->set_read_only("/d", false);

  // The file has 11 bytes and the write would end at 16, five more than now. Four fit, so the file
  // grows to 15 bytes: "old cont" and then "1234567".
  disk_->set_free_space(4);
  try {
    disk_->open("/d/old", OpenMode::ReadWrite)->write_at(8, bytes("12345678"));
    FAIL() << "the write should not fit";
  } catch (const FileSystemError& error) {
    EXPECT_EQ(error.error_number(), ENOSPC);
  }
  EXPECT_EQ(content(*disk_, "/d/old"), "old cont1234567");  // what fitted
}

TEST_F(SimulatedDiskTest, ThePowerCutPlannedStopsEveryStepFromThereOn) {
  disk_->forget_steps();
  // Opening an existing file changes nothing and does not use up the count. The write does, so the
  // sync is the second changing step and throws, and the read after it throws too.
  disk_->cut_power_after(1);
  auto file = disk_->open("/d/old", OpenMode::ReadWrite);
  file->write_at(0, bytes("A"));  // the one step allowed
  EXPECT_THROW(file->sync(), PowerCut);
  std::vector<std::uint8_t> buffer(1);
  EXPECT_THROW(file->read_at(0, buffer), PowerCut);
  EXPECT_TRUE(disk_->powered_off());
  disk_->power_cut(CutMode::LoseUnsynced);
  EXPECT_EQ(content(*disk_, "/d/old"), "old content");
}

}  // namespace
}  // namespace tessaro::paradox
