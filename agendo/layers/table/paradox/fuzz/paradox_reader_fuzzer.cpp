// libFuzzer target for the table file reader (header, blocks, .PX, .MB, scrambling).
#include <cstddef>
#include <cstdint>

#include "agendo/layers/table/paradox/fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  agendo::table::paradox::fuzz_read_table(data, size);
  return 0;
}
