// Reading takes no write lock and makes no file; a writer that makes a table's first lock file
// waits for the readers that found none.
#include "paradox/txn/lock_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>

#include "common/errors.h"
#include "paradox/io/simulated_disk.h"
#include "paradox/storage.h"
#include "paradox/table_facts.h"
#include "tests/support/temporary_folder.h"

namespace tessaro::paradox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TableDef people() {
  TableDef def;
  def.fields = {{"Nr", FieldType::Long, 0}, {"Name", FieldType::Alpha, 20}, {"Notiz", FieldType::Memo, 12}};
  def.key_field_count = 1;
  def.indexes = {{"IName", {"Name"}, false}};
  return def;
}

std::vector<Record> some_people() {
  std::vector<Record> records;
  for (int i = 1; i <= 50; ++i) {
    records.push_back(
        {std::int64_t{i}, "Name " + std::to_string(i % 9), i % 5 == 0 ? Value{std::string(80, 'n')} : Value{}});
  }
  return records;
}

// Everything a reader does: the tools' info, dump and check, and the storage's cursors.
void read_everything(FileSystem& files, const std::shared_ptr<FileSystem>& shared, const fs::path& db) {
  std::ostringstream out;
  print_info(db, out, {}, files);
  dump_csv(db, out, {}, files);
  EXPECT_TRUE(check_table(db, {}, files).ok);
  auto table = make_paradox_storage(shared)->open(db.parent_path().string(), db.filename().string(), {});
  for (const char* order : {"", "IName"}) {
    auto cursor = table->cursor(order);
    int count = 0;
    for (bool on = cursor->first(); on; on = cursor->next()) ++count;
    EXPECT_EQ(count, 50);
  }
}

TEST(ReadingMakesNoFile, InAWritableFolder) {
  const tessaro_test::TemporaryFolder temporary("lock_test");
  const fs::path& folder = temporary.path();
  make_paradox_storage()->create(folder.string(), "LEUTE.DB", people(), some_people());
  fs::remove(folder / "LEUTE.DB.lck");  // a table no writer of ours has changed
  std::vector<std::string> before;
  for (const auto& entry : fs::directory_iterator(folder)) before.push_back(entry.path().filename().string());
  std::sort(before.begin(), before.end());

  read_everything(*posix_file_system(), posix_file_system(), folder / "LEUTE.DB");
  std::vector<std::string> after;
  for (const auto& entry : fs::directory_iterator(folder)) after.push_back(entry.path().filename().string());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);
}

TEST(ReadingMakesNoFile, InAReadOnlyFolder) {
  auto disk = std::make_shared<SimulatedDisk>();
  disk->make_folders("/daten");
  make_paradox_storage(disk)->create("/daten", "LEUTE.DB", people(), some_people());
  disk->remove("/daten/LEUTE.DB.lck");
  const auto before = disk->names("/daten");
  disk->set_read_only("/daten", true);
  read_everything(*disk, disk, "/daten/LEUTE.DB");
  EXPECT_EQ(disk->names("/daten"), before);
  // With the lock file there (opened read-only, locked shared), the same.
  disk->set_read_only("/daten", false);
  disk->put_file("/daten/LEUTE.DB.lck", {});
  disk->set_read_only("/daten", true);
  read_everything(*disk, disk, "/daten/LEUTE.DB");
  EXPECT_EQ(disk->names("/daten").size(), before.size() + 1);
}

class FirstLockFile : public ::testing::Test {
 protected:
  FirstLockFile() {
    disk_->make_folders("/daten");
    make_paradox_storage(disk_)->create("/daten", "LEUTE.DB", people(), some_people());
    disk_->remove("/daten/LEUTE.DB.lck");
  }
  std::shared_ptr<SimulatedDisk> disk_ = std::make_shared<SimulatedDisk>();
  TableLockFiles locks_ = lock_files_for(*disk_, "/daten/LEUTE.DB", {});
};

TEST_F(FirstLockFile, AWriterWaitsForAReaderThatFoundNone) {
  LockRegistry reader(*disk_);
  LockRegistry writer(*disk_);
  LockRegistry::Hold reading = reader.acquire(locks_, LockMode::Shared);
  EXPECT_EQ(reader.change_counter(locks_), 0u);
  EXPECT_THROW(writer.acquire(locks_, LockMode::Exclusive, 50ms), TableLocked);
  EXPECT_TRUE(disk_->file("/daten/LEUTE.DB.lck").has_value()) << "writers make the lock file";
  reading.release();
  LockRegistry::Hold writing = writer.acquire(locks_, LockMode::Exclusive, 50ms);
  writer.bump_change_counter(locks_);
  // From now on readers lock the lock file, and wait for the writer.
  LockRegistry late(*disk_);
  EXPECT_THROW(late.acquire(locks_, LockMode::Shared, 50ms), TableLocked);
  writing.release();
  LockRegistry::Hold read_again = late.acquire(locks_, LockMode::Shared, 50ms);
  EXPECT_EQ(late.change_counter(locks_), 1u);
}

// A file system that hands everything to a simulated disk; the tests below change one call.
class OnDisk : public FileSystem {
 public:
  explicit OnDisk(std::shared_ptr<SimulatedDisk> disk) : disk_(std::move(disk)) {}
  std::unique_ptr<File> open(const fs::path& path, OpenMode mode) override { return disk_->open(path, mode); }
  EntryKind kind(const fs::path& path) override { return disk_->kind(path); }
  std::vector<std::string> list(const fs::path& folder) override { return disk_->list(folder); }
  void rename(const fs::path& from, const fs::path& to) override { disk_->rename(from, to); }
  bool remove(const fs::path& path) override { return disk_->remove(path); }
  void sync_folder(const fs::path& folder) override { disk_->sync_folder(folder); }
  bool make_folder(const fs::path& folder) override { return disk_->make_folder(folder); }
  fs::path canonical(const fs::path& path) override { return disk_->canonical(path); }

 protected:
  std::shared_ptr<SimulatedDisk> disk_;
};

// A writer makes the lock file at the worst moment: after the reader found none, before it holds
// the folder's lock.
class RacingFiles final : public OnDisk {
 public:
  using OnDisk::OnDisk;
  std::unique_ptr<File> open(const fs::path& path, OpenMode mode) override {
    if (mode == OpenMode::Folder && !raced_) {
      raced_ = true;
      disk_->put_file("/daten/LEUTE.DB.lck", {8, 0, 0, 0, 0, 0, 0, 0});
    }
    return disk_->open(path, mode);
  }

 private:
  bool raced_ = false;
};

TEST_F(FirstLockFile, AReaderLocksTheLockFileMadeWhileItLookedForOne) {
  RacingFiles racing(disk_);
  LockRegistry reader(racing);
  LockRegistry::Hold reading = reader.acquire(locks_, LockMode::Shared);
  EXPECT_EQ(reader.change_counter(locks_), 8u) << "the reader holds the new lock file";
  LockRegistry writer(*disk_);
  EXPECT_THROW(writer.acquire(locks_, LockMode::Exclusive, 50ms), TableLocked);
}

// A registry that keeps its read locks (one request's storage) against another process's
// registry (here a second registry on the same disk, which locks like another process).
class KeptReadLocks : public ::testing::Test {
 protected:
  KeptReadLocks() {
    disk_->make_folders("/daten");
    for (const char* name : {"EINS.DB", "ZWEI.DB"})
      make_paradox_storage(disk_)->create("/daten", name, people(), some_people());
  }
  // The other process changes a table and lets it go (TableLocked when it has to wait).
  void change(const TableLockFiles& table) {
    LockRegistry::Hold writing = other_.acquire(table, LockMode::Exclusive, 0ms);
    other_.bump_change_counter(table);
  }
  std::shared_ptr<SimulatedDisk> disk_ = std::make_shared<SimulatedDisk>();
  TableLockFiles one_ = lock_files_for(*disk_, "/daten/EINS.DB", {});
  TableLockFiles two_ = lock_files_for(*disk_, "/daten/ZWEI.DB", {});
  LockRegistry request_{*disk_, true};
  LockRegistry other_{*disk_};
};

TEST_F(KeptReadLocks, AreHeldBetweenReadsAndGoWithTheRegistry) {
  auto request = std::make_unique<LockRegistry>(*disk_, true);
  request->acquire(one_, LockMode::Shared).release();
  EXPECT_THROW(change(one_), TableLocked) << "no change between two reads of one request";
  request.reset();
  change(one_);
  // A registry that does not keep them lets go after each read.
  LockRegistry per_read(*disk_);
  per_read.acquire(one_, LockMode::Shared).release();
  change(one_);
}

TEST_F(KeptReadLocks, AreLetGoBeforeWaitingAndTheChangeIsSeen) {
  {
    LockRegistry::Hold reading = request_.acquire(one_, LockMode::Shared);
    EXPECT_EQ(request_.change_counter(one_), 1u);
  }
  // The other process holds the second table and wants the first: the request, about to wait
  // for the second, lets the first go, or both would wait for each other.
  LockRegistry::Hold other_holds_two = other_.acquire(two_, LockMode::Exclusive, 0ms);
  EXPECT_THROW(request_.acquire(two_, LockMode::Shared, 20ms), TableLocked);
  change(one_);
  other_holds_two.release();
  LockRegistry::Hold reading = request_.acquire(one_, LockMode::Shared, 0ms);
  EXPECT_EQ(request_.change_counter(one_), 2u) << "the counter is read again after the lock was let go";
}

TEST_F(KeptReadLocks, AreLetGoForAChange) {
  request_.acquire(one_, LockMode::Shared).release();
  LockRegistry::Hold writing = request_.acquire(two_, LockMode::Exclusive, 0ms);
  change(one_);  // the request's change of the second table holds no lock of the first
}

TEST_F(KeptReadLocks, TheCounterIsReadAgainAfterEveryLockAndUnlock) {
  // Without kept locks every read looks at the counter again.
  LockRegistry per_read(*disk_);
  for (std::uint64_t expected : {1u, 2u, 3u}) {
    LockRegistry::Hold reading = per_read.acquire(one_, LockMode::Shared, 0ms);
    EXPECT_EQ(per_read.change_counter(one_), expected);
    reading.release();
    change(one_);
  }
  // The request's own change: the counter it wrote is the one it reads.
  {
    LockRegistry::Hold writing = request_.acquire(one_, LockMode::Exclusive, 0ms);
    request_.bump_change_counter(one_);
    EXPECT_EQ(request_.change_counter(one_), 5u);
  }
  request_.acquire(one_, LockMode::Shared).release();
  LockRegistry::Hold reading = request_.acquire(one_, LockMode::Shared, 0ms);
  EXPECT_EQ(request_.change_counter(one_), 5u);
}

// Lock files that are not there: neither the one in the control folder nor the one beside the
// table (a table only the office's own program has written).
class MissingLockFiles : public ::testing::Test {
 protected:
  // Counts the looks for files, and can have folders that cannot be locked.
  class WatchedFiles final : public OnDisk {
   public:
    using OnDisk::OnDisk;
    std::unique_ptr<File> open(const fs::path& path, OpenMode mode) override {
      if (mode == OpenMode::Folder && !folders_lock) throw FileSystemError("open", path, ENOLCK);
      return disk_->open(path, mode);
    }
    EntryKind kind(const fs::path& path) override {
      ++looks;
      return disk_->kind(path);
    }
    int looks = 0;
    bool folders_lock = true;
  };

  MissingLockFiles() {
    disk_->make_folders("/daten");
    disk_->make_folders("/steuer");
    for (const char* name : {"EINS.DB", "ZWEI.DB"}) {
      make_paradox_storage(disk_)->create("/daten", name, people(), some_people());
      disk_->remove("/daten/" + std::string(name) + ".lck");
    }
  }
  std::shared_ptr<SimulatedDisk> disk_ = std::make_shared<SimulatedDisk>();
  WatchedFiles watched_{disk_};
  TableLockFiles one_ = lock_files_for(*disk_, "/daten/EINS.DB", "/steuer");
  TableLockFiles two_ = lock_files_for(*disk_, "/daten/ZWEI.DB", "/steuer");
  LockRegistry other_{*disk_};
};

TEST_F(MissingLockFiles, AreLookedForOnceWhileTheReadLocksAreKept) {
  LockRegistry request(watched_, true);
  request.acquire(one_, LockMode::Shared).release();
  const int after_first_read = watched_.looks;
  EXPECT_GT(after_first_read, 0);
  for (int i = 0; i < 3; ++i) request.acquire(one_, LockMode::Shared).release();
  EXPECT_EQ(watched_.looks, after_first_read);
  // A registry that lets go after each read looks each time.
  LockRegistry per_read(watched_);
  per_read.acquire(one_, LockMode::Shared).release();
  const int per_read_first = watched_.looks;
  per_read.acquire(one_, LockMode::Shared).release();
  EXPECT_GT(watched_.looks, per_read_first);
}

TEST_F(MissingLockFiles, AreLookedForAgainOnceALockWasLetGo) {
  LockRegistry request(watched_, true);
  request.acquire(one_, LockMode::Shared).release();
  // A writer makes both lock files and waits for the folder the request keeps locked.
  EXPECT_THROW(other_.acquire(one_, LockMode::Exclusive, 20ms), TableLocked);
  request.acquire(one_, LockMode::Shared, 0ms).release();
  // The request changes another table: it lets its kept locks go first. Then the writer gets in.
  request.acquire(two_, LockMode::Exclusive, 0ms).release();
  LockRegistry::Hold writing = other_.acquire(one_, LockMode::Exclusive, 0ms);
  EXPECT_THROW(request.acquire(one_, LockMode::Shared, 20ms), TableLocked)
      << "the request must find the lock files the writer made and wait for them";
}

TEST_F(MissingLockFiles, AreLookedForOnEveryReadOfAFolderThatCannotBeLocked) {
  watched_.folders_lock = false;
  LockRegistry request(watched_, true);
  request.acquire(one_, LockMode::Shared).release();  // read unlocked: nothing keeps a writer out
  LockRegistry::Hold writing = other_.acquire(one_, LockMode::Exclusive, 0ms);
  EXPECT_THROW(request.acquire(one_, LockMode::Shared, 20ms), TableLocked);
}

}  // namespace
}  // namespace tessaro::paradox
