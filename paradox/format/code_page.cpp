#include "paradox/format/code_page.h"

#include <array>
#include <cstdint>
#include <optional>

#include "common/errors.h"
#include "paradox/format/code_page_tables.h"

namespace tessaro::paradox {
namespace {

const std::array<char16_t, 128>* table_of(int code_page) {
  switch (code_page) {
    case 437: return &kCodePage437;
    case 850: return &kCodePage850;
    case 852: return &kCodePage852;
    case 865: return &kCodePage865;
    case 866: return &kCodePage866;
    case 1250: return &kCodePage1250;
    case 1251: return &kCodePage1251;
    default: return &kCodePage1252;
  }
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one UTF-8 character at `at`; nullopt on a malformed sequence.
std::optional<char32_t> next_utf8(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  int length = 0;
  char32_t c = 0;
  if (lead < 0x80) { ++at; return lead; }
  if ((lead & 0xE0) == 0xC0) { length = 2; c = lead & 0x1F; }
  else if ((lead & 0xF0) == 0xE0) { length = 3; c = lead & 0x0F; }
  else if ((lead & 0xF8) == 0xF0) { length = 4; c = lead & 0x07; }
  else return std::nullopt;
  if (at + length > text.size()) return std::nullopt;
  for (int i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kMinimum[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  at += length;
  return c;
}

}  // namespace

bool is_supported_code_page(int code_page) {
  switch (code_page) {
    case 437: case 850: case 852: case 865: case 866: case 1250: case 1251: case 1252:
      return true;
    default:
      return false;
  }
}

std::string decode_text(int code_page, std::string_view bytes) {
  const auto& upper = *table_of(code_page);
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    // Runs of ASCII are copied as they are.
    std::size_t run = at;
    while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80) ++run;
    out.append(bytes.substr(at, run - at));
    if (run == bytes.size()) break;
    append_utf8(out, upper[static_cast<unsigned char>(bytes[run]) - 0x80]);
    at = run + 1;
  }
  return out;
}

std::string encode_text(int code_page, std::string_view utf8, std::string_view what) {
  const auto& upper = *table_of(code_page);
  std::string out;
  out.reserve(utf8.size());
  std::size_t at = 0;
  while (at < utf8.size()) {
    const auto c = next_utf8(utf8, at);
    if (!c) throw ConversionError("'" + std::string(what) + "': text is not valid UTF-8");
    if (*c < 0x80) {
      out += static_cast<char>(*c);
      continue;
    }
    int found = -1;
    for (int i = 0; i < 128; ++i) {
      if (upper[i] == *c) { found = i; break; }
    }
    if (found < 0) {
      std::string shown;
      append_utf8(shown, *c);
      throw ConversionError("'" + std::string(what) + "': the character '" + shown +
                            "' cannot be stored in code page " + std::to_string(code_page));
    }
    out += static_cast<char>(0x80 + found);
  }
  return out;
}

}  // namespace tessaro::paradox
