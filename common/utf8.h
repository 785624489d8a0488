#pragma once
// UTF-8, the program's own text form: reading code points, writing them, and making outside
// bytes valid (browsers, files and tables may hand over anything).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessaro {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The code point at `at`, which is advanced past it; nullopt (and `at` past the one bad byte)
// for a malformed sequence: a stray continuation byte, a cut-off sequence, an overlong form, a
// surrogate or a value past U+10FFFF.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& at);
void append_utf8(std::string& out, char32_t c);
std::string utf8_of(char32_t c);

bool is_valid_utf8(std::string_view text);
// The text with every malformed byte replaced by U+FFFD; valid text is returned unchanged.
std::string valid_utf8(std::string_view text);

}  // namespace tessaro
