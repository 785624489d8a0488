#include "paradox/txn/commit.h"

#include <algorithm>

#include "common/errors.h"
#include "paradox/txn/journal.h"

namespace tessaro::paradox {
namespace fs = std::filesystem;
namespace {

enum class Force { No, Yes };

// The journal's content for the pending writes of `change`.
JournalContent journal_for(const ChangeSet& change) {
  JournalContent content;
  for (int i = 0; i < change.file_count(); ++i) {
    if (change.writes(i).empty()) continue;
    const auto number = static_cast<std::uint16_t>(content.files.size());
    JournalFile file{change.name(i), change.existed(i) ? change.original_size(i) : kFileAbsent, change.size(i), 0};
    std::vector<const JournalRange*> ranges;
    const std::size_t first_range = content.ranges.size();
    for (const auto& write : change.writes(i)) {
      if (!change.existed(i) || write.offset >= change.original_size(i)) continue;
      JournalRange range;
      range.file = number;
      range.offset = write.offset;
      range.bytes.resize(static_cast<std::size_t>(
          std::min<std::uint64_t>(write.bytes.size(), change.original_size(i) - write.offset)));
      range.bytes.resize(change.handle(i).read_at(write.offset, range.bytes));
      content.ranges.push_back(std::move(range));
    }
    for (std::size_t r = first_range; r < content.ranges.size(); ++r) ranges.push_back(&content.ranges[r]);
    file.checksum_after =
        checksum_after(ranges, file.original_size, *file.size_after,
                       [&](std::uint64_t offset, std::span<std::uint8_t> out) { return change.read(i, offset, out); });
    content.files.push_back(std::move(file));
  }
  return content;
}

// Step 1: the journal written and made durable.
void write_journal(FileSystem& fs, const fs::path& journal, std::span<const std::uint8_t> bytes) {
  const auto file = fs.open(journal, OpenMode::ReadWriteCreate);
  file->write_at(0, bytes);
  file->sync();
  if (file->created()) fs.sync_folder(journal.parent_path());
}

// Step 3: the table's files written and made durable.
CommitFigures write_files(ChangeSet& change) {
  CommitFigures figures;
  std::vector<File*> to_sync;
  bool created = false;
  for (int i = 0; i < change.file_count(); ++i) {
    if (change.writes(i).empty()) continue;
    File& file = change.handle(i);
    created |= file.created();
    for (const auto& write : change.writes(i)) {
      file.write_at(write.offset, write.bytes);
      figures.bytes_written += write.bytes.size();
    }
    to_sync.push_back(&file);
  }
  change.file_system().sync_all(to_sync);
  if (created) change.file_system().sync_folder(change.folder());
  figures.files = static_cast<int>(to_sync.size());
  return figures;
}

// Step 4 and the end of a recovery: the journal is no longer hot, durably. A clearing lost in a
// power cut would leave the journal hot behind a change of the desktop application, which does
// not know it: the next opener of ours would find the files other than the change left them and
// roll the journal back over the desktop application's change.
void clear_journal(FileSystem& fs, const fs::path& journal) {
  const auto file = fs.open(journal, OpenMode::ReadWrite);
  const std::vector<std::uint8_t> zeros(kJournalHeaderSize, 0);
  file->write_at(0, zeros);
  file->sync();
}

// Every file holds what the change left in it.
bool change_complete(FileSystem& fs, const fs::path& folder, const JournalContent& content) {
  for (std::size_t i = 0; i < content.files.size(); ++i) {
    const JournalFile& entry = content.files[i];
    if (!entry.size_after) return false;  // an older journal: nothing to compare with
    const fs::path path = folder / entry.name;
    if (fs.kind(path) != EntryKind::File) return false;
    const auto file = fs.open(path, OpenMode::Read);
    if (file->size() != *entry.size_after) return false;
    std::vector<const JournalRange*> ranges;
    for (const auto& range : content.ranges) {
      if (range.file == i) ranges.push_back(&range);
    }
    const auto read = [&](std::uint64_t offset, std::span<std::uint8_t> out) { return file->read_at(offset, out); };
    if (checksum_after(ranges, entry.original_size, *entry.size_after, read) != entry.checksum_after) return false;
  }
  return true;
}

Recovery roll_back(FileSystem& fs, const fs::path& journal, Force force) {
  const auto content = read_hot_journal(fs, journal);
  if (!content) return Recovery::None;
  const fs::path folder = journal.parent_path();
  if (force == Force::No && change_complete(fs, folder, *content)) {
    clear_journal(fs, journal);
    return Recovery::Completed;
  }
  std::vector<std::unique_ptr<File>> files;
  bool removed_any = false;
  for (const auto& entry : content->files) {
    const fs::path path = folder / entry.name;
    if (entry.original_size == kFileAbsent) {
      removed_any |= fs.remove(path);
      files.emplace_back();
      continue;
    }
    files.push_back(fs.open(path, OpenMode::ReadWrite));
  }
  for (const auto& range : content->ranges) {
    if (const auto& file = files[range.file]) file->write_at(range.offset, range.bytes);
  }
  std::vector<File*> to_sync;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!files[i]) continue;
    if (files[i]->size() != content->files[i].original_size) files[i]->truncate(content->files[i].original_size);
    to_sync.push_back(files[i].get());
  }
  fs.sync_all(to_sync);
  if (removed_any) fs.sync_folder(folder);
  clear_journal(fs, journal);
  return Recovery::RolledBack;
}

}  // namespace

CommitFigures commit_change(ChangeSet& change, const fs::path& journal, const std::function<void()>& before_writing) {
  if (change.empty()) return {};
  FileSystem& fs = change.file_system();
  const std::vector<std::uint8_t> journal_bytes = encode_journal(journal_for(change));
  write_journal(fs, journal, journal_bytes);
  CommitFigures figures;
  try {
    if (before_writing) before_writing();
    figures = write_files(change);
  } catch (...) {
    try {
      roll_back(fs, journal, Force::Yes);
    } catch (const std::exception&) {
    }
    throw;
  }
  figures.journal_bytes = journal_bytes.size();
  change.settle();
  // Committed: a journal left hot by a failure here is found complete by the next opener.
  try {
    clear_journal(fs, journal);
  } catch (const DatabaseError&) {
  }
  return figures;
}

Recovery recover_journal(FileSystem& fs, const fs::path& journal) { return roll_back(fs, journal, Force::No); }

}  // namespace tessaro::paradox
