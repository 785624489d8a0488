#pragma once
// Decoding of an URL-encoded form body ("application/x-www-form-urlencoded"): fields separated
// by "&", name and value by the first "=", "+" for a blank, "%XX" for any byte.
#include <string_view>

#include "agendo/web/form_fields.h"

namespace tessaro::agendo::web {

// The fields in the order they were sent. A piece without "=" is a field with an empty value;
// empty pieces ("a=1&&b=2") are skipped. A "%" not followed by two hex digits throws
// BadRequest (400); nothing else is rejected. Names and values are valid UTF-8: bytes that are
// not (a browser that posted another encoding, a hand-made request) become U+FFFD.
FormFields decode_form(std::string_view body);

// One name or value decoded; the same rules (BadRequest on a broken escape).
std::string decode_form_component(std::string_view text);

}  // namespace tessaro::agendo::web
