#pragma once
// The UTF-8 forms of the upper half of each code page, for readers that convert stored text as
// they copy it (common/stored_text.h) instead of decoding every value into a string first.
#include "common/stored_text.h"

namespace tessaro::paradox {

// The forms decode_text gives each byte from 0x80 up in `code_page` (made once per code page;
// an unsupported number gives 1252's, as decode_text does).
const UpperHalfUtf8& upper_half_utf8(int code_page);

}  // namespace tessaro::paradox
