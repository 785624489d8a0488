/*
 * Converts between UTF-8 and the single-byte code pages of table files. Bytes below 0x80 are ASCII
 * in every page; the upper 128 come from one table per page, read by index when decoding and
 * searched when encoding. Decoding maps every byte, while encoding throws on the first character
 * the page lacks.
 */
#include "paradox/format/code_page.h"

#include <array>

#include "common/errors.h"
#include "common/utf8.h"
#include "paradox/format/code_page_tables.h"

namespace tessaro::paradox {
namespace {

// An unknown number quietly gets the table of 1252, so a caller that must tell the difference asks
// is_supported_code_page first.
const std::array<char16_t, 128>& upper_half(int code_page) {
  switch (code_page) {
    case 437: return kCodePage437;
    case 850: return kCodePage850;
    case 852: return kCodePage852;
    case 865: return kCodePage865;
    case 866: return kCodePage866;
    case 1250: return kCodePage1250;
    case 1251: return kCodePage1251;
    case kRoman8: return kCodePageRoman8;
    default: return kCodePage1252;
  }
}

}  // namespace

// Keep this list in step with upper_half: a page added only here would be converted as 1252.
bool is_supported_code_page(int code_page) {
  switch (code_page) {
    case 437:
    case 850:
    case 852:
    case 865:
    case 866:
    case 1250:
    case 1251:
    case 1252:
    case kRoman8: return true;
    default: return false;
  }
}

std::string code_page_name(int code_page) {
  if (code_page == kRoman8) return "Roman-8";
  return std::to_string(code_page);
}

char32_t character_of(int code_page, std::uint8_t byte) {
  if (byte < 0x80) return byte;
  return upper_half(code_page)[byte - 0x80];
}

std::optional<std::uint8_t> byte_of(int code_page, char32_t c) {
  if (c < 0x80) return static_cast<std::uint8_t>(c);
  const auto& upper = upper_half(code_page);
  // A linear search over 128 entries where the first match wins; a match at index 5 gives byte
  // 0x85.
  for (std::size_t i = 0; i < upper.size(); ++i)
    if (upper[i] == c) return static_cast<std::uint8_t>(0x80 + i);
  return std::nullopt;
}

std::string decode_text(int code_page, std::string_view bytes) {
  const auto& upper = upper_half(code_page);
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    // Runs of ASCII are copied as they are.
    std::size_t run = at;
    while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80) ++run;
    // For the bytes 'a', 'b', 0xE9 the run "ab" is copied whole, then 0xE9 is looked up at index
    // 0x69. The run may be empty when two upper bytes are neighbours.
    out.append(bytes.substr(at, run - at));
    if (run == bytes.size()) break;
    append_utf8(out, upper[static_cast<unsigned char>(bytes[run]) - 0x80]);
    at = run + 1;
  }
  return out;
}

// The strict counterpart of fit_text: no plain forms are tried. The caller's `what` only names the
// value in the error message.
std::string encode_text(int code_page, std::string_view utf8, std::string_view what) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t at = 0;
  while (at < utf8.size()) {
    const auto c = next_code_point(utf8, at);
    if (!c) throw ConversionError("'" + std::string(what) + "': text is not valid UTF-8");
    const auto byte = byte_of(code_page, *c);
    if (!byte) {
      throw ConversionError("'" + std::string(what) + "': the character '" + utf8_of(*c) +
                            "' cannot be stored in code page " + code_page_name(code_page));
    }
    out += static_cast<char>(*byte);
  }
  return out;
}

}  // namespace tessaro::paradox
