#pragma once
// The storage's fuzzing entry: bytes become the files of one table (.DB, .PX, a secondary index's
// .XG0 and .YG0, .MB) in a folder, which is then used as the pages use a table: opened, walked
// forwards and backwards through the primary order and every secondary index, searched by key,
// and changed (records inserted, edited and removed, as the bytes after the files say). Broken
// files must end in DatabaseError, ConversionError or KeyViolation (caught here), never in a
// crash, a bad access or a walk without end (the fuzzer's time limit catches those: the walks
// here have no bound of their own).
// Layout: u16 lengths of the .DB, .PX, .XG0, .YG0 and .MB parts, the parts, then the changes
// (one byte each).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace tessaro::paradox {

struct StorageFuzzFiles {
  std::vector<std::uint8_t> db, px, xg0, yg0, mb;
};

void fuzz_storage(const std::uint8_t* data, std::size_t size, const std::filesystem::path& folder);
// Joins files and changes into the layout above (for making seeds).
std::vector<std::uint8_t> storage_fuzz_input(const StorageFuzzFiles& files, const std::vector<std::uint8_t>& changes);

}  // namespace tessaro::paradox
