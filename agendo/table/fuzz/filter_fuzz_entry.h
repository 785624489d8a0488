#pragma once
// The filter parser's fuzz entry: shared by the libFuzzer target and the corpus replay test.
#include <cstdint>
#include <span>

namespace tessaro::agendo::table::fuzz {

// Compiles the bytes as a filter text over an address table and, when it compiles, tests it
// against a few records. A text that does not compile must end in a DatabaseError; anything
// else escaping (another exception, a crash) is a fault.
void filter_one_input(std::span<const std::uint8_t> data);

}  // namespace tessaro::agendo::table::fuzz
