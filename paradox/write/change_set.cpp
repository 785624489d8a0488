/*
 * Keeps the writes of a change in memory and answers reads as if they had already reached the
 * files. file() turns a name into an index into files_, and the other calls take that index, so it
 * has to come from there. read() lays the pending writes over the bytes on disk, and size()
 * stretches the file to cover them. Nothing here puts the pending bytes on disk; settle() drops
 * them on the assumption that they have landed.
 */
#include "paradox/write/change_set.h"

#include <algorithm>
#include <cstring>

#include "common/errors.h"

namespace tessaro::paradox {
namespace {

class ChangeSetSource final : public FileSource {
 public:
  // The name is copied because a file that joins the change later can make files_ reallocate and
  // move its entries.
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

int ChangeSet::file(const std::string& name, bool may_create) {
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (files_[i].name == name) {
      // A later request can add the permission to create, but cannot withdraw it.
      files_[i].may_create |= may_create;
      return static_cast<int>(i);
    }
  }
  Entry entry;
  entry.name = name;
  entry.may_create = may_create;
  const auto path = folder_ / name;
  entry.exists = fs_.kind(path) != EntryKind::Missing;
  if (!entry.exists && !may_create) throw DatabaseError("cannot open " + path.string() + ": no such file");
  if (entry.exists) {
    entry.handle = fs_.open(path, OpenMode::ReadWrite);
    entry.original_size = entry.handle->size();
  }
  files_.push_back(std::move(entry));
  return static_cast<int>(files_.size() - 1);
}

File& ChangeSet::handle(int file) const {
  const Entry& entry = files_[file];
  // The handle is still unset for a file that was missing when named; opening is put off so that
  // sizing or reading it does not create it.
  if (!entry.handle) {
    entry.handle = fs_.open(folder_ / entry.name, entry.may_create ? OpenMode::ReadWriteCreate : OpenMode::ReadWrite);
  }
  return *entry.handle;
}

std::uint64_t ChangeSet::size(int file) const {
  const Entry& entry = files_[file];
  std::uint64_t size = entry.exists ? entry.original_size : 0;
  for (const auto& write : entry.writes) size = std::max<std::uint64_t>(size, write.offset + write.bytes.size());
  return size;
}

std::size_t ChangeSet::read(int file, std::uint64_t offset, std::span<std::uint8_t> out) const {
  const Entry& entry = files_[file];
  const std::uint64_t total = size(file);
  if (offset >= total) return 0;
  const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), total - offset));
  // Zeros stand for a gap between the old end of the file and a pending write beyond it: with 100
  // bytes on disk and a write at 150, bytes 100 to 149 read as zero.
  std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(length), 0);
  if (entry.exists && offset < entry.original_size) {
    const std::size_t on_disk = static_cast<std::size_t>(std::min<std::uint64_t>(length, entry.original_size - offset));
    handle(file).read_at(offset, out.first(on_disk));
  }
  for (const auto& write : entry.writes) {
    // Only the overlap is copied: reading 50 bytes at 100 over a 100-byte write at 120 gives 120
    // to 150, so 30 bytes go to out + 20.
    const std::uint64_t begin = std::max(offset, write.offset);
    const std::uint64_t end = std::min(offset + length, write.offset + write.bytes.size());
    if (begin >= end) continue;
    std::memcpy(out.data() + (begin - offset), write.bytes.data() + (begin - write.offset), end - begin);
  }
  return length;
}

void ChangeSet::write(int file, std::uint64_t offset, std::vector<std::uint8_t> bytes) {
  Entry& entry = files_[file];
  for (auto& write : entry.writes) {
    // Rewriting the same range replaces it, so the list does not grow; other overlaps are appended
    // and resolved by their order in read().
    if (write.offset == offset && write.bytes.size() == bytes.size()) {
      write.bytes = std::move(bytes);
      return;
    }
  }
  entry.writes.push_back(Write{offset, std::move(bytes)});
}

bool ChangeSet::empty() const {
  return std::all_of(files_.begin(), files_.end(), [](const Entry& f) { return f.writes.empty(); });
}

std::unique_ptr<FileSource> ChangeSet::source(int file) const { return std::make_unique<ChangeSetSource>(*this, file); }

void ChangeSet::settle() {
  for (std::size_t i = 0; i < files_.size(); ++i) {
    Entry& entry = files_[i];
    if (entry.writes.empty()) continue;
    // The size has to be taken before the list is cleared, since size() counts the pending writes.
    entry.original_size = size(static_cast<int>(i));
    entry.exists = true;
    entry.writes.clear();
  }
}

}  // namespace tessaro::paradox
