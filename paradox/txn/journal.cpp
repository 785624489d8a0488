/*
 * Turns the old bytes of a change into one checksummed byte string and back, and decides whether a
 * journal file still counts. A fixed header is followed by one entry per file and then by the
 * ranges, which name their file by its position among the entries. read_hot_journal() tests the
 * header before it loads the rest, and decode_journal() tests everything; content that fails a
 * test is treated as no journal. checksum_after() hashes the table files instead, so that recovery
 * can tell a finished change from one cut short.
 */
#include "paradox/txn/journal.h"

#include <algorithm>
#include <cstring>

#include "common/errors.h"
#include "common/byte_order.h"
#include "paradox/format/file_names.h"

namespace tessaro::paradox {
namespace {

constexpr char kMagic[8] = {'T', 'S', 'R', 'O', 'J', 'R', 'N', '2'};
constexpr char kOldMagic[8] = {'T', 'S', 'R', 'O', 'J', 'R', 'N', '1'};
// The checksum covers everything from the two counts on. Magic, length and the checksum itself lie
// before it and are tested separately.
constexpr std::size_t kChecksumStart = 24;

// The hash depends on the bytes and their order, not on how they are split over calls to add(), so
// data can be fed in chunks.
class Fnv1a {
 public:
  void add(std::span<const std::uint8_t> bytes) {
    for (const auto byte : bytes) {
      hash_ ^= byte;
      hash_ *= 0x100000001b3ull;
    }
  }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325ull;
};

std::uint64_t fnv1a(std::span<const std::uint8_t> bytes) {
  Fnv1a hash;
  hash.add(bytes);
  return hash.value();
}

// Compares eight bytes without looking at the size, so callers make sure of a whole header first.
bool known_magic(std::span<const std::uint8_t> bytes, bool* old) {
  *old = std::memcmp(bytes.data(), kOldMagic, sizeof kOldMagic) == 0;
  return *old || std::memcmp(bytes.data(), kMagic, sizeof kMagic) == 0;
}

// Recovery joins these names to the table's folder and writes or removes what it finds there; a
// slash or ".." would lead it out of that folder.
bool safe_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

std::filesystem::path journal_path_for(const std::filesystem::path& db_file) { return companion_path(db_file, "TJR"); }

std::vector<std::uint8_t> encode_journal(const JournalContent& content) {
  std::vector<std::uint8_t> out(kJournalHeaderSize, 0);
  std::memcpy(out.data(), kMagic, sizeof kMagic);
  put_u32(out, 24, static_cast<std::uint32_t>(content.files.size()));
  put_u32(out, 28, static_cast<std::uint32_t>(content.ranges.size()));
  for (const auto& file : content.files) {
    append_u16(out, static_cast<std::uint16_t>(file.name.size()));
    out.insert(out.end(), file.name.begin(), file.name.end());
    append_u64(out, file.original_size);
    append_u64(out, file.size_after.value_or(0));
    append_u64(out, file.checksum_after);
  }
  for (const auto& range : content.ranges) {
    append_u16(out, range.file);
    append_u64(out, range.offset);
    append_u32(out, static_cast<std::uint32_t>(range.bytes.size()));
    out.insert(out.end(), range.bytes.begin(), range.bytes.end());
  }
  // Filled in last, since both values depend on the finished body.
  put_u64(out, 8, out.size());
  put_u64(out, 16, fnv1a(std::span<const std::uint8_t>(out).subspan(kChecksumStart)));
  return out;
}

std::optional<JournalContent> decode_journal(std::span<const std::uint8_t> bytes) {
  bool old = false;
  if (bytes.size() < kJournalHeaderSize || !known_magic(bytes, &old)) return std::nullopt;
  const std::uint64_t length = get_u64(bytes, 8);
  // The length must match exactly, so the caller cuts off whatever follows the journal in its
  // file.
  if (length != bytes.size()) return std::nullopt;
  if (get_u64(bytes, 16) != fnv1a(bytes.subspan(kChecksumStart))) return std::nullopt;
  JournalContent content;
  const std::uint32_t files = get_u32(bytes, 24);
  const std::uint32_t ranges = get_u32(bytes, 28);
  std::size_t at = kJournalHeaderSize;
  const auto need = [&](std::size_t n) { return at + n <= bytes.size(); };
  // The old form holds only the original size. An entry with a name of 9 bytes takes 2 + 9 + 24 =
  // 35 bytes now and 19 in the old form, where size_after stays unset and recovery has nothing to
  // compare with.
  const std::size_t per_file = old ? 8 : 24;
  for (std::uint32_t i = 0; i < files; ++i) {
    if (!need(2)) return std::nullopt;
    const std::size_t name_length = get_u16(bytes, at);
    at += 2;
    if (!need(name_length + per_file)) return std::nullopt;
    JournalFile file;
    file.name.assign(reinterpret_cast<const char*>(bytes.data() + at), name_length);
    at += name_length;
    file.original_size = get_u64(bytes, at);
    if (!old) {
      file.size_after = get_u64(bytes, at + 8);
      file.checksum_after = get_u64(bytes, at + 16);
    }
    at += per_file;
    if (!safe_name(file.name)) return std::nullopt;
    content.files.push_back(std::move(file));
  }
  for (std::uint32_t i = 0; i < ranges; ++i) {
    // The fixed part of a range: 2 bytes file number, 8 offset and 4 length.
    if (!need(14)) return std::nullopt;
    JournalRange range;
    range.file = get_u16(bytes, at);
    range.offset = get_u64(bytes, at + 2);
    const std::uint32_t length = get_u32(bytes, at + 10);
    at += 14;
    // Rollback uses the file number as an index without testing it again, so it has to be in range
    // here.
    if (!need(length) || range.file >= content.files.size()) return std::nullopt;
    range.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
    content.ranges.push_back(std::move(range));
  }
  // Bytes left over mean that the counts do not fit the content.
  if (at != bytes.size()) return std::nullopt;
  return content;
}

std::optional<JournalContent> read_hot_journal(FileSystem& fs, const std::filesystem::path& journal) {
  if (fs.kind(journal) != EntryKind::File) return std::nullopt;
  std::unique_ptr<File> file;
  try {
    file = fs.open(journal, OpenMode::Read);
  } catch (const FileSystemError&) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> head(kJournalHeaderSize);
  bool old = false;
  // A cleared journal ends here, because clearing overwrites the header with zeros and so the
  // magic.
  if (file->read_at(0, head) != kJournalHeaderSize || !known_magic(head, &old)) return std::nullopt;
  const std::uint64_t length = get_u64(head, 8);
  // The file may be longer than the journal, since a shorter one is written over the start of a
  // longer one: of 9000 bytes only the first 500 may count. The upper bound also keeps a damaged
  // length from causing a huge allocation.
  if (length < kJournalHeaderSize || length > file->size()) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  bytes.resize(file->read_at(0, bytes));
  return decode_journal(bytes);
}

bool journal_is_hot(FileSystem& fs, const std::filesystem::path& journal) {
  return read_hot_journal(fs, journal).has_value();
}

// Hashes the ranges in the given order, then the growth. With 4096 bytes before and 6144 after,
// the growth is 2048 bytes from 4096; for a file that was absent it is the whole file. Commit and
// recovery must pass the ranges in the same order, or the results differ.
std::uint64_t checksum_after(const std::vector<const JournalRange*>& ranges, std::uint64_t original_size,
                             std::uint64_t size_after,
                             const std::function<std::size_t(std::uint64_t, std::span<std::uint8_t>)>& read) {
  Fnv1a hash;
  std::vector<std::uint8_t> buffer;
  const auto add = [&](std::uint64_t offset, std::uint64_t length) {
    constexpr std::size_t kChunk = 64 * 1024;
    while (length > 0) {
      buffer.assign(static_cast<std::size_t>(std::min<std::uint64_t>(length, kChunk)), 0);
      const std::size_t got = read(offset, buffer);
      // Bytes that read() did not deliver count as zeros, so the loop moves on by a full chunk and
      // ends even when nothing is read.
      std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(got), buffer.end(), 0);
      hash.add(buffer);
      offset += buffer.size();
      length -= buffer.size();
    }
  };
  for (const JournalRange* range : ranges) add(range->offset, range->bytes.size());
  const std::uint64_t start = original_size == kFileAbsent ? 0 : original_size;
  if (size_after > start) add(start, size_after - start);
  return hash.value();
}

}  // namespace tessaro::paradox
