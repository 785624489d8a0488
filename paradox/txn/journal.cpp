#include "paradox/txn/journal.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "common/errors.h"
#include "paradox/format/byte_order.h"
#include "paradox/txn/file_io.h"

namespace tessaro::paradox {
namespace {

constexpr char kMagic[8] = {'T', 'S', 'R', 'O', 'J', 'R', 'N', '1'};
constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kChecksumStart = 24;

std::uint64_t fnv1a(std::span<const std::uint8_t> bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const auto byte : bytes) {
    hash ^= byte;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

void put_u64(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t get_u64(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[at + i];
  return value;
}

void append_u16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void append_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void append_u64(std::vector<std::uint8_t>& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Reads the journal's content as far as its header says; empty when there is no journal.
std::vector<std::uint8_t> read_journal(const std::filesystem::path& journal) {
  std::error_code error;
  if (!std::filesystem::exists(journal, error)) return {};
  WritableFile file;
  try {
    file = WritableFile(journal, false);
  } catch (const DatabaseError&) {
    return {};
  }
  std::vector<std::uint8_t> head(kHeaderSize);
  if (file.read_at(0, head) != kHeaderSize || std::memcmp(head.data(), kMagic, sizeof kMagic) != 0) return {};
  const std::uint64_t length = get_u64(head, 8);
  if (length < kHeaderSize || length > file.size()) return {};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  bytes.resize(file.read_at(0, bytes));
  return bytes;
}

bool safe_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

std::filesystem::path journal_path_for(const std::filesystem::path& db_file) {
  const std::string ext = db_file.extension().string();
  const bool lower = !ext.empty() && std::islower(static_cast<unsigned char>(ext.back()));
  return db_file.parent_path() / (db_file.stem().string() + (lower ? ".tjr" : ".TJR"));
}

std::vector<std::uint8_t> encode_journal(const JournalContent& content) {
  std::vector<std::uint8_t> out(kHeaderSize, 0);
  std::memcpy(out.data(), kMagic, sizeof kMagic);
  put_u32(out, 24, static_cast<std::uint32_t>(content.files.size()));
  put_u32(out, 28, static_cast<std::uint32_t>(content.ranges.size()));
  for (const auto& file : content.files) {
    append_u16(out, static_cast<std::uint16_t>(file.name.size()));
    out.insert(out.end(), file.name.begin(), file.name.end());
    append_u64(out, file.original_size);
  }
  for (const auto& range : content.ranges) {
    append_u16(out, range.file);
    append_u64(out, range.offset);
    append_u32(out, static_cast<std::uint32_t>(range.bytes.size()));
    out.insert(out.end(), range.bytes.begin(), range.bytes.end());
  }
  put_u64(out, 8, out.size());
  put_u64(out, 16, fnv1a(std::span<const std::uint8_t>(out).subspan(kChecksumStart)));
  return out;
}

std::optional<JournalContent> decode_journal(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
  const std::uint64_t length = get_u64(bytes, 8);
  if (length != bytes.size()) return std::nullopt;
  if (get_u64(bytes, 16) != fnv1a(bytes.subspan(kChecksumStart))) return std::nullopt;
  JournalContent content;
  const std::uint32_t files = get_u32(bytes, 24);
  const std::uint32_t ranges = get_u32(bytes, 28);
  std::size_t at = kHeaderSize;
  const auto need = [&](std::size_t n) { return at + n <= bytes.size(); };
  for (std::uint32_t i = 0; i < files; ++i) {
    if (!need(2)) return std::nullopt;
    const std::size_t name_length = get_u16(bytes, at);
    at += 2;
    if (!need(name_length + 8)) return std::nullopt;
    JournalFile file;
    file.name.assign(reinterpret_cast<const char*>(bytes.data() + at), name_length);
    at += name_length;
    file.original_size = get_u64(bytes, at);
    at += 8;
    if (!safe_name(file.name)) return std::nullopt;
    content.files.push_back(std::move(file));
  }
  for (std::uint32_t i = 0; i < ranges; ++i) {
    if (!need(14)) return std::nullopt;
    JournalRange range;
    range.file = get_u16(bytes, at);
    range.offset = get_u64(bytes, at + 2);
    const std::uint32_t length = get_u32(bytes, at + 10);
    at += 14;
    if (!need(length) || range.file >= content.files.size()) return std::nullopt;
    range.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
    content.ranges.push_back(std::move(range));
  }
  if (at != bytes.size()) return std::nullopt;
  return content;
}

void write_journal(const std::filesystem::path& journal, std::span<const std::uint8_t> bytes) {
  WritableFile file(journal, true);
  file.write_at(0, bytes);
  file.sync();
  if (file.created()) sync_folder(journal.parent_path());
}

void clear_journal(const std::filesystem::path& journal, bool sync) {
  WritableFile file(journal, false);
  const std::vector<std::uint8_t> zeros(kHeaderSize, 0);
  file.write_at(0, zeros);
  if (sync) file.sync();
}

bool journal_is_hot(const std::filesystem::path& journal) {
  const auto bytes = read_journal(journal);
  return !bytes.empty() && decode_journal(bytes).has_value();
}

bool roll_back(const std::filesystem::path& journal) {
  const auto bytes = read_journal(journal);
  if (bytes.empty()) return false;
  const auto content = decode_journal(bytes);
  if (!content) return false;
  const std::filesystem::path folder = journal.parent_path();
  std::vector<WritableFile> files;
  bool removed_any = false;
  for (const auto& entry : content->files) {
    const std::filesystem::path path = folder / entry.name;
    if (entry.original_size == kFileAbsent) {
      std::error_code ignored;
      removed_any |= std::filesystem::remove(path, ignored);
      files.emplace_back();
      continue;
    }
    files.emplace_back(path, false);
  }
  for (const auto& range : content->ranges) {
    WritableFile& file = files[range.file];
    if (file.is_open()) file.write_at(range.offset, range.bytes);
  }
  std::vector<WritableFile*> to_sync;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!files[i].is_open()) continue;
    if (files[i].size() != content->files[i].original_size) files[i].truncate(content->files[i].original_size);
    to_sync.push_back(&files[i]);
  }
  sync_all(to_sync);
  if (removed_any) sync_folder(folder);
  clear_journal(journal, true);
  return true;
}

}  // namespace tessaro::paradox
