// pdxtool's repair (table_facts.h): a damaged table rebuilt from the records that can be read,
// the original files kept in a backup folder beside it first.
#include <algorithm>
#include <chrono>
#include <ctime>

#include "common/errors.h"
#include "paradox/facts/salvage.h"
#include "paradox/facts/tool_view.h"
#include "paradox/read/secondary_index.h"
#include "paradox/table_facts.h"
#include "paradox/txn/commit.h"
#include "paradox/txn/journal.h"
#include "paradox/txn/lock_file.h"
#include "paradox/txn/table_replacement.h"
#include "paradox/write/table_builder.h"

namespace tessaro::paradox {
namespace fs = std::filesystem;
namespace {

// STEM.backup-YYYYMMDD-HHMMSS beside the table (-2, -3... when taken).
fs::path backup_folder_for(FileSystem& files, const TableLocation& location) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const fs::path base = location.db.parent_path() / (location.stem + ".backup-" + stamp);
  fs::path folder = base;
  // Tries the plain name, then -2, -3 and so on until one is free.
  for (int n = 2; exists(files, folder); ++n) folder = base.string() + "-" + std::to_string(n);
  return folder;
}

// Byte for byte, synced, so that the copy is on the disk before the original is replaced.
void copy_synced(FileSystem& files, const fs::path& from, const fs::path& to) {
  const auto source = open_file_source(files, from);
  // The limit is the largest 64-bit number, so in effect the file is read whole whatever its size.
  const std::vector<std::uint8_t> bytes = read_all(*source, ~std::uint64_t{0});
  const auto copy = files.open(to, OpenMode::ReadWriteCreate);
  copy->truncate(0);
  copy->write_at(0, bytes);
  copy->sync();
  if (copy->size() != bytes.size()) throw DatabaseError("cannot copy " + from.string() + " to " + to.string());
}

// The files of the table as they are now, copied into a new backup folder.
fs::path back_up(FileSystem& files, const TableLocation& location) {
  const fs::path folder = backup_folder_for(files, location);
  // The name was free a moment ago; false means something has taken it since. Stopping here keeps
  // two backups from mixing, and the table itself is still as it was.
  if (!files.make_folder(folder))
    throw DatabaseError("cannot make the backup folder " + folder.string() + ": it exists");
  copy_synced(files, location.db, folder / location.db.filename());
  for (const auto& [ext, path] : location.companions) copy_synced(files, path, folder / path.filename());
  // Syncing the files does not secure their names: this folder's sync covers the copies' entries,
  // the parent's covers the entry of the backup folder itself.
  files.sync_folder(folder);
  files.sync_folder(location.db.parent_path());
  return folder;
}

std::string place_text(const TableFile& db, const RecordPlace& at) {
  // Slots count from 0 and are shown from 1, so slot 0 of block 3 reads "block 3, record 1".
  return db.name() + ", block " + std::to_string(at.block) + ", record " + std::to_string(at.slot + 1);
}

}  // namespace

// The order of the steps protects the data: lock, settle the journal, check, salvage, build, back
// up, replace, check again. build_table is given no FileSystem and runs before the backup, so an
// error in reading or building leaves the table's files unreplaced. The exclusive hold lasts to
// the end, second check included.
RepairReport repair_table(const fs::path& db_file, const std::vector<std::string>& passwords, FileSystem& files) {
  RepairReport report;
  if (files.kind(db_file) != EntryKind::File) throw DatabaseError("table " + db_file.string() + " not found");
  // No process reads or changes the table meanwhile (agendo and pdxtool take this lock too).
  LockRegistry registry(files);
  const TableLockFiles locks = lock_files_for(files, db_file, {});
  const LockRegistry::Hold hold = registry.acquire(locks, LockMode::Exclusive);
  // Done before the check, so that the check and the salvage see settled files and not a
  // half-written change.
  const Recovery recovery = recover_journal(files, journal_path_for(db_file));
  if (recovery != Recovery::None) {
    registry.bump_change_counter(locks);
    report.fixed.push_back(journal_path_for(db_file).filename().string() +
                           (recovery == Recovery::Completed
                                ? ": a change that was cut short after it was written was kept"
                                : ": a change that was cut short was rolled back"));
  }
  report.before = check_held_table(db_file, passwords, files);
  // A table that checks out is not rebuilt and gets no backup. The report may still carry the
  // journal's line in fixed, and after is simply a copy of before.
  if (report.before.ok) {
    report.after = report.before;
    return report;
  }
  const auto snapshot = open_for_tool(files, db_file, passwords);  // a header that cannot be read: DatabaseError
  const TableFile& db = *snapshot->db;
  const FileHeader& h = db.header();
  const Salvage salvage = salvage_records(db);

  BuildRequest request;
  request.def.fields = h.fields;
  // The header's count is used only for a keyed table; for another type the new table is built
  // without a key.
  request.def.key_field_count = h.file_type == FileType::KeyedTable ? h.key_field_count : 0;
  request.def.code_page = h.code_page;
  request.def.block_size_kb = h.block_size_kb;
  request.key = h.key;
  request.table_file_name = db_file.filename().string();
  request.sort_order_name = h.sort_order_name;
  request.sort_order = h.sort_order;
  request.declare_code_page = h.code_page_in_header;
  // The header holds the last number given, so 7 there makes the new table go on with 8, the same
  // "next" that print_info shows.
  request.next_autoinc = h.autoinc + 1;
  // The definitions and suffixes are pushed in step: entry i of one list belongs to entry i of the
  // other.
  for (const auto& index : snapshot->indexes) {
    request.def.indexes.push_back(index.def);
    request.index_suffixes.push_back(index.suffix);
  }
  for (const auto& companion : snapshot->location.companions) {
    const std::string& ext = companion.first;
    // Only three-letter extensions starting with X are considered here. An index with suffix "G0"
    // accounts for the companion "XG0"; a companion that no opened index accounts for is reported
    // as lost.
    if (ext.size() != 3 || ext[0] != 'X') continue;
    const bool kept = std::any_of(snapshot->indexes.begin(), snapshot->indexes.end(),
                                  [&](const SecondaryIndex& index) { return "X" + index.suffix == ext; });
    if (!kept) {
      report.lost.push_back(companion.second.filename().string() +
                            ": the secondary index cannot be read, so it is left out (the desktop application can "
                            "make it again)");
    }
  }
  request.records.reserve(salvage.records.size());
  request.stored.reserve(salvage.records.size());
  // Values and stored bytes run in parallel as well, one entry in each list for every salvaged
  // record.
  for (const auto& record : salvage.records) {
    request.records.push_back(record.values);
    request.stored.push_back(record.bytes);
  }
  const BuiltTable built = build_table(request);

  // Has to be complete before the next line, which overwrites the only other copy of the damaged
  // files.
  report.backup = back_up(files, snapshot->location);
  replace_table_files(files, snapshot->location, built.files);
  // An old .MB whose values the new table no longer points to (all lost, or none left).
  const bool has_mb =
      std::any_of(built.files.begin(), built.files.end(), [](const BuiltFile& f) { return f.extension == "MB"; });
  // Removed only after the replacement, when the table in place no longer needs it; the backup
  // already holds a copy.
  if (const auto mb = snapshot->location.companions.find("MB"); mb != snapshot->location.companions.end() && !has_mb) {
    files.remove(mb->second);
    files.sync_folder(db_file.parent_path());
  }
  // Bumped once the files are in their final state and while the exclusive lock is still held.
  registry.bump_change_counter(locks);

  report.repaired = true;
  report.records_kept = salvage.records.size();
  // What the first check found is listed as fixed without looking again; report.after, filled
  // below, tells whether problems remain.
  for (const auto& problem : report.before.problems) report.fixed.push_back(problem);
  for (const auto& finding : salvage.findings) report.fixed.push_back(db.name() + ": " + finding);
  // Records seen in the blocks, kept or lost. With 100 in the header, 95 kept and 3 lost, found is
  // 98 and 2 are reported as missing. The comparison also keeps the unsigned subtraction from
  // wrapping; a header that counts too few adds no line here.
  const std::uint64_t found = salvage.records.size() + salvage.lost.size();
  if (h.record_count > found) {
    const std::uint64_t missing = h.record_count - found;
    report.fixed.push_back(db.name() + ": the header counted " + std::to_string(h.record_count) +
                           " records, the blocks hold " + std::to_string(found) + " (if the count was right, " +
                           std::to_string(missing) + (missing == 1 ? " record is" : " records are") +
                           " lost without a trace)");
  }
  for (const auto& lost : salvage.lost) {
    report.lost.push_back(place_text(db, lost.place) + (lost.record.empty() ? "" : " (" + lost.record + ")") + ": " +
                          lost.reason);
  }
  // These belong to records that were kept with one field emptied, so they are not part of the
  // found count above.
  for (const auto& value : salvage.lost_values) {
    report.lost.push_back(place_text(db, value.place) + " (" + value.record + "): the value of field '" + value.field +
                          "' cannot be kept and is left empty (" + value.reason + ")");
  }
  report.after = check_held_table(db_file, passwords, files);
  return report;
}

}  // namespace tessaro::paradox
