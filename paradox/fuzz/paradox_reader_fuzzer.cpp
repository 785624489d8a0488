// libFuzzer target for the table file reader (header, blocks, .PX, .MB, scrambling).
#include <cstddef>
#include <cstdint>

#include "paradox/fuzz/fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tessaro::paradox::fuzz_read_table(data, size);
  return 0;
}
