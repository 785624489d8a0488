#pragma once
// The scrambling of password-protected tables. A protected table carries a 32-bit key in its
// header (the checksum of its password); data blocks of the .DB, .PX and index files are
// scrambled in 256-byte chunks keyed by that value and the block number, the .MB file in
// 256-byte chunks keyed by the value alone.
#include <cstdint>
#include <span>
#include <string_view>

namespace tessaro::paradox {

// The key a password gives (0 for the empty password: no protection).
std::uint32_t password_key(std::string_view password);

// In place; block.size() must be a multiple of 256. `block_number` is the 1-based number.
void unscramble_block(std::span<std::uint8_t> block, std::uint32_t key, std::uint32_t block_number);
void scramble_block(std::span<std::uint8_t> block, std::uint32_t key, std::uint32_t block_number);

// In place, for .MB content starting at a multiple of 256 bytes from the file's beginning.
void unscramble_blob_bytes(std::span<std::uint8_t> bytes, std::uint32_t key);
void scramble_blob_bytes(std::span<std::uint8_t> bytes, std::uint32_t key);

}  // namespace tessaro::paradox
