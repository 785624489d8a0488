// libFuzzer target: the URL-encoded form decoder and the CGI request reader.
#include <cstddef>
#include <cstdint>

#include "agendo/web/fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tessaro::agendo::web::fuzz::form_decoder_one_input({data, size});
  return 0;
}
