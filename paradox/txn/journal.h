#pragma once
// The rollback journal of a table: STEM.tjr beside its .DB. Before a change overwrites any byte
// of the table's files, the journal receives the original bytes of every range about to change
// and the original size of every file, and is synced. The change is committed by clearing the
// journal's header once the table's files are synced (the file itself stays, so that the next
// change overwrites it in place). A journal with a valid header is "hot": a change was cut short,
// and rolling it back restores every file to the state before that change.
//
//  offset size meaning (little-endian)
//  0      8    magic "TSROJRN1"
//  8      8    length of the journal's content, from offset 0
//  16     8    FNV-1a 64 checksum of bytes [24, length)
//  24     4    number of files
//  28     4    number of ranges
//  32     ..   per file: 2 name length, the name (a file in the table's folder), 8 original size
//              (all bits set: the file did not exist)
//         ..   per range: 2 file number, 8 offset, 4 length, the original bytes
// A torn or cleared header, a wrong length or checksum: not hot (the files were not touched yet,
// or the change was committed).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tessaro::paradox {

constexpr std::uint64_t kFileAbsent = ~std::uint64_t{0};

struct JournalFile {
  std::string name;
  std::uint64_t original_size = 0;  // kFileAbsent: created by the change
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

// Writes the journal at the start of its file and syncs it (and the folder, when the file is new).
void write_journal(const std::filesystem::path& journal, std::span<const std::uint8_t> bytes);
// Clears the header: the change is committed. `sync`: also make that durable.
void clear_journal(const std::filesystem::path& journal, bool sync);

bool journal_is_hot(const std::filesystem::path& journal);
// Restores the files a hot journal names (bytes, sizes; files it created are removed), syncs
// them and clears the journal. False when the journal is not hot. Needs the table's exclusive
// lock. A file that cannot be restored: DatabaseError (the journal stays hot).
bool roll_back(const std::filesystem::path& journal);

}  // namespace tessaro::paradox
