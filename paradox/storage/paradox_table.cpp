#include "paradox/storage/paradox_table.h"

#include "common/errors.h"
#include "common/text.h"
#include "paradox/read/chain_cursor.h"
#include "paradox/read/ordered_cursor.h"
#include "paradox/txn/commit.h"
#include "paradox/txn/journal.h"

namespace tessaro::paradox {
namespace {

// A view's hold: the table's shared (or this process's exclusive) lock.
struct LockedView final : ViewHold {
  explicit LockedView(LockRegistry::Hold held) : hold(std::move(held)) {}
  LockRegistry::Hold hold;
};

}  // namespace

ParadoxTable::ParadoxTable(std::shared_ptr<FileSystem> files, TableLocation location, OpenOptions options,
                           std::shared_ptr<LockRegistry> registry)
    : files_(std::move(files)),
      location_(std::move(location)),
      options_(std::move(options)),
      registry_(std::move(registry)),
      locks_(lock_files_for(*files_, location_.db, options_.control_folder)),
      journal_(journal_path_for(location_.db)) {
  const ReadView first = view();
  // The definition names the indexes found now: one whose file an I/O error kept from being read
  // would be missing from it for as long as the table is open.
  if (!first.snapshot->unreadable.empty()) throw DatabaseError(first.snapshot->unreadable.front());
  def_ = first.snapshot->def;
}

void ParadoxTable::recover() const {
  LockRegistry::Hold hold = registry_->acquire(locks_, LockMode::Exclusive);
  if (recover_journal(*files_, journal_) == Recovery::RolledBack) registry_->bump_change_counter(locks_);
}

void ParadoxTable::reload(bool look_again) const {
  // The first read uses the files found when the table was opened; later ones, and one after a
  // recovery, look again, since a change may have added or removed companion files.
  auto snapshot =
      open_snapshot(*files_, look_again ? locate_beside(*files_, location_.db) : location_, options_.passwords, true);
  if (snapshot_ && (snapshot->def.fields != def_.fields || snapshot->def.key_field_count != def_.key_field_count)) {
    throw DatabaseError(location_.db.filename().string() + ": the table's structure was changed meanwhile");
  }
  // A storage that keeps its read locks reads the table's file mapped (TableFile::map_file).
  if (registry_->keeps_read_locks()) snapshot->db->map_file();
  snapshot_ = std::move(snapshot);
  loaded_.reset();
  orderings_.clear();
}

ReadView ParadoxTable::view() const {
  LockRegistry::Hold hold = registry_->acquire(locks_, LockMode::Shared);
  std::uint64_t counter = registry_->change_counter(locks_);
  // A snapshot that an I/O error kept a file from is not kept: the next view reads again.
  if (!snapshot_ || counter != counter_ || !snapshot_->unreadable.empty()) {
    bool recovered = false;
    if (journal_is_hot(*files_, journal_)) {
      // A writer was killed in the middle of a change: undo it before reading.
      hold.release();
      recover();
      recovered = true;
      hold = registry_->acquire(locks_, LockMode::Shared);
      counter = registry_->change_counter(locks_);
    }
    reload(recovered || snapshot_ != nullptr);
    counter_ = counter;
  }
  return ReadView{std::make_unique<LockedView>(std::move(hold)), snapshot_};
}

std::shared_ptr<const LoadedRecords> ParadoxTable::loaded(const std::shared_ptr<const TableSnapshot>& snapshot) const {
  if (snapshot == snapshot_) {
    if (!loaded_)
      loaded_ = std::make_shared<const LoadedRecords>(load_records(*snapshot->db, !snapshot->blobs_in_memory));
    return loaded_;
  }
  return std::make_shared<const LoadedRecords>(load_records(*snapshot->db, !snapshot->blobs_in_memory));
}

std::shared_ptr<const Ordering> ParadoxTable::ordering_for(std::string_view name,
                                                           const std::shared_ptr<const TableSnapshot>& snapshot) const {
  const bool own = snapshot == snapshot_;
  if (own) {
    for (const auto& [key, ordering] : orderings_) {
      if (iequals(key, name)) return ordering;
    }
  }
  auto ordering = std::make_shared<const Ordering>(order_records(*snapshot, *loaded(snapshot), name));
  if (own) orderings_.emplace_back(std::string(name), ordering);
  return ordering;
}

std::int64_t ParadoxTable::record_count() const {
  const ReadView current = view();
  return current.snapshot->db->header().record_count;
}

std::unique_ptr<Cursor> ParadoxTable::cursor(std::string_view index_name) {
  const ReadView current = view();
  if (is_primary_order(def_, index_name)) return std::make_unique<ChainCursor>(this);
  ordering_for(index_name, current.snapshot);  // an unknown name throws here
  return std::make_unique<OrderedCursor>(this, std::string(index_name), current.snapshot);
}

}  // namespace tessaro::paradox
