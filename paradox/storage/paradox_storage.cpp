// The Paradox storage (storage.h): tables found in their folders and opened as ParadoxTable,
// whole tables created, and write scopes' locks on several tables.
#include <algorithm>

#include "common/errors.h"
#include "paradox/format/language_driver.h"
#include "paradox/io/mapping_guard.h"
#include "paradox/storage.h"
#include "paradox/storage/paradox_table.h"
#include "paradox/txn/commit.h"
#include "paradox/txn/journal.h"
#include "paradox/txn/lock_file.h"
#include "paradox/txn/table_replacement.h"
#include "paradox/write/table_builder.h"

namespace tessaro::paradox {
namespace {

// A write scope's hold on some tables.
class ParadoxWriteLock final : public WriteLock {
 public:
  explicit ParadoxWriteLock(std::shared_ptr<LockRegistry> registry) : registry_(std::move(registry)) {}
  void add(LockRegistry::Hold hold) { holds_.push_back(std::move(hold)); }

 private:
  // Members are destroyed in reverse order of declaration, so this one must stay above holds_.
  // Sharing ownership also lets the lock outlive the storage that gave it.
  std::shared_ptr<LockRegistry> registry_;  // outlives the holds
  std::vector<LockRegistry::Hold> holds_;
};

// One registry serves the storage, the tables it opens and its write locks; that is how a table
// can read and change under a lock taken by lock_for_writing.
class ParadoxStorage final : public Storage {
 public:
  ParadoxStorage(std::shared_ptr<FileSystem> files, ReadLocks read_locks)
      : files_(std::move(files)),
        registry_(std::make_shared<LockRegistry>(*files_, read_locks == ReadLocks::UntilDestroyed)) {}

  std::unique_ptr<StoredTable> open(std::string_view folder, std::string_view file_name,
                                    const OpenOptions& options) override {
    const auto location = locate_table(*files_, folder, file_name);
    if (!location) {
      throw DatabaseError("table " + std::string(file_name) + " not found in folder '" + std::string(folder) + "'");
    }
    // The constructor already takes a first view of the files, so a table that cannot be read
    // throws here and not at its first cursor.
    return std::make_unique<ParadoxTable>(files_, *location, options, registry_);
  }

  void create(std::string_view folder, std::string_view file_name, const TableDef& def,
              std::span<const Record> records) override {
    const TableLocation location = location_for_create(*files_, folder, file_name);
    BuildRequest request;
    request.def = def;
    request.table_file_name = location.db.filename().string();
    // Without a sort order the request keeps its defaults; an unknown name throws before a file is
    // touched.
    if (!def.sort_order.empty()) {
      const LanguageDriver* driver = driver_named(def.sort_order);
      if (driver == nullptr) throw DatabaseError("unknown sort order '" + def.sort_order + "'");
      request.sort_order_name = std::string(driver->name);
      request.sort_order = driver->sort_order;
    }
    request.records.assign(records.begin(), records.end());
    // Built before the lock is taken: a failure here leaves an existing table as it was, and other
    // processes do not wait for the building.
    const BuiltTable built = build_table(request);
    const auto locks = lock_files_for(*files_, location.db, {});
    LockRegistry::Hold hold = registry_->acquire(locks, LockMode::Exclusive);
    // A journal of the table being replaced must never be applied to the new one.
    try {
      files_->remove(journal_path_for(location.db));
    } catch (const DatabaseError&) {
    }
    replace_table_files(*files_, location, built.files);
    // Still under the exclusive lock, after the files are in place: tables open elsewhere compare
    // this counter in view() and drop what they had read.
    registry_->bump_change_counter(locks);
  }

  std::unique_ptr<WriteLock> lock_for_writing(std::span<const TableRef> tables, const OpenOptions& options) override {
    std::vector<std::pair<TableLockFiles, std::filesystem::path>> wanted;
    for (const auto& table : tables) {
      const auto location = locate_table(*files_, table.folder, table.file_name);
      if (!location) continue;  // nothing to protect: opening it fails anyway
      wanted.emplace_back(lock_files_for(*files_, location->db, options.control_folder),
                          journal_path_for(location->db));
    }
    // A fixed order keeps two callers from each holding what the other wants: one asking for A, B
    // and one for B, A both start with the same table.
    std::sort(wanted.begin(), wanted.end(),
              [](const auto& a, const auto& b) { return a.first.identity < b.first.identity; });
    // unique drops only neighbours, so it relies on the sort above. A table named twice, say in
    // different case, is then locked once.
    wanted.erase(std::unique(wanted.begin(), wanted.end(),
                             [](const auto& a, const auto& b) { return a.first.identity == b.first.identity; }),
                 wanted.end());
    // Made before the first lock, so that if a later table throws, the locks already added go with
    // it.
    auto lock = std::make_unique<ParadoxWriteLock>(registry_);
    for (const auto& [locks, journal] : wanted) {
      lock->add(registry_->acquire(locks, LockMode::Exclusive));
      // A killed writer's change is undone before the caller reads; the counter moves only when
      // something was rolled back, as only then are earlier snapshots stale.
      if (recover_journal(*files_, journal) == Recovery::RolledBack) registry_->bump_change_counter(locks);
    }
    return lock;
  }

 private:
  // Declared before registry_, whose construction uses *files_.
  std::shared_ptr<FileSystem> files_;
  std::shared_ptr<LockRegistry> registry_;
};

}  // namespace

std::unique_ptr<Storage> make_paradox_storage(std::shared_ptr<FileSystem> files, ReadLocks read_locks) {
  return std::make_unique<ParadoxStorage>(files ? std::move(files) : posix_file_system(), read_locks);
}

std::size_t files_shortened_while_mapped() { return mapped_losses(); }

}  // namespace tessaro::paradox
