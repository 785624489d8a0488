#pragma once
// The reader's fuzzing entry: bytes are split into a .DB, a .PX (or index file) and a .MB, which
// are opened from memory and read in every way the storage reads them. Broken input must end in
// DatabaseError or ConversionError (caught here), never in a crash, hang or bad access.
// Layout: u16 length of the .DB part, u16 length of the index part, the parts, the rest = .MB.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessaro::paradox {

void fuzz_read_table(const std::uint8_t* data, std::size_t size);
// Joins files into the layout above (for making seeds).
std::vector<std::uint8_t> fuzz_input(const std::vector<std::uint8_t>& db, const std::vector<std::uint8_t>& index,
                                     const std::vector<std::uint8_t>& mb);

}  // namespace tessaro::paradox
