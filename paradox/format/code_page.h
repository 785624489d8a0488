#pragma once
// Text of a table in its code page <-> UTF-8, from the one set of code page tables
// (code_page_tables.h). Supported: the DOS code pages 437, 850, 852, 865 and 866, the Windows
// code pages 1250, 1251 and 1252, and HP Roman-8 (numbered 1051, its IBM number). Any other code
// page number is treated as 1252 (the Windows default of the office's desktop application).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessaro::paradox {

inline constexpr int kRoman8 = 1051;

bool is_supported_code_page(int code_page);
// "437", "1252", "Roman-8" ...: how pdxtool and messages name a code page.
std::string code_page_name(int code_page);
// The character of a byte (every byte has one; bytes a Windows code page leaves undefined stand
// for the control character of the same number, as Windows itself reads them).
char32_t character_of(int code_page, std::uint8_t byte);
// The byte that stands for `c` in the code page; nullopt when the code page lacks it.
std::optional<std::uint8_t> byte_of(int code_page, char32_t c);

// Bytes of the code page -> UTF-8. Never fails.
std::string decode_text(int code_page, std::string_view bytes);
// UTF-8 -> bytes of the code page, exactly. A character the code page cannot hold, or text that
// is not valid UTF-8: ConversionError naming the character (`what` names the field for the
// message). Text meant for a table goes through fit_text (best_fit.h) first.
std::string encode_text(int code_page, std::string_view utf8, std::string_view what);

}  // namespace tessaro::paradox
