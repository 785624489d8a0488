#pragma once
// The work of the fuzz targets, shared by the libFuzzer binaries and the corpus replay test.
// Each takes arbitrary bytes and aborts (through a failed check) only on a real fault.
#include <cstddef>
#include <cstdint>
#include <span>

namespace tessaro::agendo::web::fuzz {

// Decodes the bytes as a form body and as a whole CGI request; a decoded form, encoded again,
// must decode to the same fields.
void form_decoder_one_input(std::span<const std::uint8_t> data);
// Fills the bytes as a template; text without tags must come out unchanged, and every tag
// must reach the handler once.
void template_fill_one_input(std::span<const std::uint8_t> data);

}  // namespace tessaro::agendo::web::fuzz
