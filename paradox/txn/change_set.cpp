/*
 * Collects the writes of one change in memory, lays them over the bytes on disk for reading, and
 * puts them into the files behind a rollback journal. file() turns a name into an index, which the
 * other methods take. Until commit(), sizes and reads are worked out from the original size and
 * the pending writes. commit() saves the old bytes, writes the ranges, and then makes the result
 * the starting point for a next change.
 */
#include "paradox/txn/change_set.h"

#include <algorithm>
#include <cstring>

#include "common/errors.h"
#include "paradox/txn/journal.h"

namespace tessaro::paradox {
namespace {

// Holds a reference and an index, not a snapshot, so writes added later show up in its size and
// reads. The name is a copy because the change set's own string can move when files_ grows.
class ChangeSetSource final : public FileSource {
 public:
  ChangeSetSource(const ChangeSet& change, int file) : change_(change), file_(file), name_(change.name(file)) {}
  const std::string& name() const override { return name_; }
  std::uint64_t size() const override { return change_.size(file_); }
  std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    return change_.read(file_, offset, out);
  }

 private:
  const ChangeSet& change_;
  int file_;
  std::string name_;
};

}  // namespace

// A name asked for twice gets the same index. Permission to create only widens: once granted for a
// file, it stays.
int ChangeSet::file(const std::string& name, bool may_create) {
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (files_[i].name == name) {
      files_[i].may_create |= may_create;
      return static_cast<int>(i);
    }
  }
  File entry;
  entry.name = name;
  entry.may_create = may_create;
  std::error_code error;
  const auto path = folder_ / name;
  entry.exists = std::filesystem::exists(path, error);
  if (!entry.exists && !may_create) throw DatabaseError("cannot open " + path.string() + ": no such file");
  if (entry.exists) {
    entry.handle = WritableFile(path, false);
    // Taken once for the change: size(), read() and commit() use it as the border between bytes on
    // disk and growth.
    entry.original_size = entry.handle.size();
  }
  files_.push_back(std::move(entry));
  return static_cast<int>(files_.size() - 1);
}

// A file missing at registration is opened, and so created, only when commit() writes it. read()
// and the journal loop ask for handles of existing files only, so a change dropped before commit()
// leaves no new file behind.
WritableFile& ChangeSet::handle(int file) const {
  const File& entry = files_[file];
  if (!entry.handle.is_open()) entry.handle = WritableFile(folder_ / entry.name, entry.may_create);
  return entry.handle;
}

std::uint64_t ChangeSet::size(int file) const {
  const File& entry = files_[file];
  std::uint64_t size = entry.exists ? entry.original_size : 0;
  // With 4096 bytes on disk, a pending write of 2048 at 4096 gives 6144; one that ends inside the
  // file changes nothing.
  for (const auto& write : entry.writes) size = std::max<std::uint64_t>(size, write.offset + write.bytes.size());
  return size;
}

std::size_t ChangeSet::read(int file, std::uint64_t offset, std::span<std::uint8_t> out) const {
  const File& entry = files_[file];
  const std::uint64_t total = size(file);
  if (offset >= total) return 0;
  const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), total - offset));
  // A gap between the old end and a write beyond it must read as zeros, as it will in the file.
  std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(length), 0);
  if (entry.exists && offset < entry.original_size) {
    const std::size_t on_disk = static_cast<std::size_t>(std::min<std::uint64_t>(length, entry.original_size - offset));
    handle(file).read_at(offset, out.first(on_disk));
  }
  // Applied in list order, so the later entry wins an overlap. Reading 100 bytes at 1000 with a
  // write of 50 at 1080 gives begin 1080 and end 1100: 20 bytes go to position 80 of out.
  for (const auto& write : entry.writes) {
    const std::uint64_t begin = std::max(offset, write.offset);
    const std::uint64_t end = std::min(offset + length, write.offset + write.bytes.size());
    if (begin >= end) continue;
    std::memcpy(out.data() + (begin - offset), write.bytes.data() + (begin - write.offset), end - begin);
  }
  return length;
}

void ChangeSet::write(int file, std::uint64_t offset, std::vector<std::uint8_t> bytes) {
  File& entry = files_[file];
  for (auto& write : entry.writes) {
    if (write.offset == offset && write.bytes.size() == bytes.size()) {
      write.bytes = std::move(bytes);
      return;
    }
  }
  entry.writes.push_back(Write{offset, std::move(bytes)});
}

bool ChangeSet::empty() const {
  return std::all_of(files_.begin(), files_.end(), [](const File& f) { return f.writes.empty(); });
}

std::unique_ptr<FileSource> ChangeSet::source(int file) const {
  return std::make_unique<ChangeSetSource>(*this, file);
}

ChangeSet::Figures ChangeSet::commit(const std::filesystem::path& journal,
                                     const std::function<void()>& before_writing) {
  Figures figures;
  if (empty()) return figures;
  // The original bytes of everything about to be overwritten (growth needs only the old size).
  JournalContent content;
  std::vector<int> changed;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    const File& entry = files_[i];
    if (entry.writes.empty()) continue;
    changed.push_back(static_cast<int>(i));
    // The position in the journal, not in files_, since files without writes are skipped: if only
    // files 0 and 2 changed, file 2 gets number 1.
    const auto number = static_cast<std::uint16_t>(content.files.size());
    content.files.push_back(JournalFile{entry.name, entry.exists ? entry.original_size : kFileAbsent});
    for (const auto& write : entry.writes) {
      // A range starting at or past the old end has no old bytes to save. One that crosses it is
      // cut: with 4096 bytes on disk, a write of 2048 at 3072 saves 1024.
      if (!entry.exists || write.offset >= entry.original_size) continue;
      JournalRange range;
      range.file = number;
      range.offset = write.offset;
      range.bytes.resize(static_cast<std::size_t>(
          std::min<std::uint64_t>(write.bytes.size(), entry.original_size - write.offset)));
      range.bytes.resize(handle(static_cast<int>(i)).read_at(write.offset, range.bytes));
      content.ranges.push_back(std::move(range));
    }
  }
  const std::vector<std::uint8_t> journal_bytes = encode_journal(content);
  // Outside the try block: should this fail, no table file has been touched and there is nothing
  // to roll back.
  write_journal(journal, journal_bytes);
  figures.journal_bytes = journal_bytes.size();
  try {
    if (before_writing) before_writing();
    std::vector<WritableFile*> to_sync;
    bool created = false;
    for (const int i : changed) {
      WritableFile& file = handle(i);
      created |= file.created();
      for (const auto& write : files_[i].writes) {
        file.write_at(write.offset, write.bytes);
        figures.bytes_written += write.bytes.size();
      }
      to_sync.push_back(&file);
    }
    sync_all(to_sync);
    if (created) sync_folder(folder_);
    figures.files = static_cast<int>(to_sync.size());
  } catch (...) {
    // An error of the rollback is swallowed so that the caller gets the one that stopped the
    // commit.
    try {
      roll_back(journal);
    } catch (const std::exception&) {
    }
    throw;
  }
  // Committed. Clearing need not be durable at once: should it be lost, the next opener rolls
  // this change back and the table is as before it, which is still a whole state.
  clear_journal(journal, false);
  for (const int i : changed) {
    File& entry = files_[i];
    // size() counts the pending writes, so it has to run before they are cleared.
    entry.original_size = size(i);
    entry.exists = true;
    entry.writes.clear();
  }
  return figures;
}

}  // namespace tessaro::paradox
