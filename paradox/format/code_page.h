#pragma once
// Text of a table in its code page <-> UTF-8. Supported: 437, 850, 852, 865, 866, 1250, 1251,
// 1252; any other code page number is treated as 1252 (the Windows default of the office's
// desktop application).
#include <string>
#include <string_view>

namespace tessaro::paradox {

bool is_supported_code_page(int code_page);
// Bytes of the code page -> UTF-8. Every byte has a character; never fails.
std::string decode_text(int code_page, std::string_view bytes);
// UTF-8 -> bytes of the code page. A character the code page cannot hold, or text that is not
// valid UTF-8: ConversionError naming the character (`what` names the field for the message).
std::string encode_text(int code_page, std::string_view utf8, std::string_view what);

}  // namespace tessaro::paradox
