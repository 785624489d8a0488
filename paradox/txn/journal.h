#pragma once
// The rollback journal of a table: STEM.tjr beside its .DB (txn/commit.h says when it is written,
// synced and cleared). Before a change overwrites any byte of the table's files, the journal
// receives the original bytes of every range about to change, the original size of every file,
// and what each file will hold afterwards (its size, and a checksum of the bytes the change
// writes). A journal with a valid header is "hot": a change was under way. Recovery puts the
// original bytes back, unless the files already hold the whole change (it had reached the disk
// before the journal could be cleared): then the journal is only cleared.
//
//  offset size meaning (little-endian)
//  0      8    magic "TSROJRN2" ("TSROJRN1": an older journal without the sizes and checksums
//              after the change; always rolled back)
//  8      8    length of the journal's content, from offset 0
//  16     8    FNV-1a 64 checksum of bytes [24, length)
//  24     4    number of files
//  28     4    number of ranges
//  32     ..   per file: 2 name length, the name (a file in the table's folder), 8 original size
//              (all bits set: the file did not exist), and in version 2: 8 size after the change,
//              8 FNV-1a 64 of the file's bytes after the change in its ranges (in order) and from
//              its original size to its size after the change
//         ..   per range: 2 file number, 8 offset, 4 length, the original bytes
// A torn or cleared header, a wrong length or checksum: not hot (the files were not touched yet,
// or the change was committed).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "paradox/io/file_system.h"

namespace tessaro::paradox {

constexpr std::uint64_t kFileAbsent = ~std::uint64_t{0};
constexpr std::size_t kJournalHeaderSize = 32;

struct JournalFile {
  std::string name;
  std::uint64_t original_size = 0;  // kFileAbsent: created by the change
  // What the file holds once the change is complete (absent in an older journal).
  std::optional<std::uint64_t> size_after;
  std::uint64_t checksum_after = 0;
};

struct JournalRange {
  std::uint16_t file = 0;
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> bytes;  // as they were on disk
};

struct JournalContent {
  std::vector<JournalFile> files;
  std::vector<JournalRange> ranges;
};

// STEM.tjr beside the .DB, its extension in the case of the .DB's.
std::filesystem::path journal_path_for(const std::filesystem::path& db_file);

std::vector<std::uint8_t> encode_journal(const JournalContent& content);
// nullopt when the bytes are not a hot journal.
std::optional<JournalContent> decode_journal(std::span<const std::uint8_t> bytes);

// The hot journal at `journal`, or nullopt (none, cleared, torn).
std::optional<JournalContent> read_hot_journal(FileSystem& fs, const std::filesystem::path& journal);
bool journal_is_hot(FileSystem& fs, const std::filesystem::path& journal);

// The checksum of a file's bytes after a change (JournalFile::checksum_after): `read(offset,
// out)` gives the bytes of the file as it is (or will be); `ranges` are the journal's ranges of
// that file.
std::uint64_t checksum_after(const std::vector<const JournalRange*>& ranges, std::uint64_t original_size,
                             std::uint64_t size_after,
                             const std::function<std::size_t(std::uint64_t, std::span<std::uint8_t>)>& read);

}  // namespace tessaro::paradox
