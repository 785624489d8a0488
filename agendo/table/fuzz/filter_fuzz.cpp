// libFuzzer target: the filter parser and evaluator.
#include <cstddef>
#include <cstdint>

#include "agendo/table/fuzz/filter_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tessaro::agendo::table::fuzz::filter_one_input({data, size});
  return 0;
}
