#pragma once
// Small text helpers shared by every layer.
#include <string>
#include <string_view>

namespace tessaro {

// ASCII letters compared without regard to case (field, table and request field names).
bool iequals(std::string_view a, std::string_view b);
// The byte order of the two texts with ASCII letters folded to lower case: -1, 0 or 1.
int compare_ignoring_case(std::string_view a, std::string_view b);
std::string to_upper_ascii(std::string_view text);
std::string to_lower_ascii(std::string_view text);
// The text with every occurrence of `from` replaced by `to`.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);
// Right-aligned in `width` characters, padded on the left with blanks (longer text unchanged).
std::string pad_left(std::string_view text, std::size_t width);

}  // namespace tessaro
