#include "agendo/web/html.h"

#include <array>
#include <cstdint>
#include <string>

#include "common/text.h"

namespace tessaro::agendo {

namespace {

// The escape of a character that is special between tags, or nullptr.
const char* text_escape(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    default: return nullptr;
  }
}

// What a byte needs on its way into the page. Lists escape thousands of values, so the
// test for a plain byte is one lookup.
enum ByteClass : std::uint8_t { kPlain, kSpecial, kUpper, kControl };

constexpr bool is_special_in_text(unsigned char c) { return c == '&' || c == '<' || c == '>' || c == '"' || c == '\''; }

// Text between tags, UTF-8 as it is: only the five special characters are not plain.
constexpr std::array<std::uint8_t, 256> kUtf8Text = [] {
  std::array<std::uint8_t, 256> classes{};
  for (int c = 0; c < 256; ++c) classes[c] = is_special_in_text(static_cast<unsigned char>(c)) ? kSpecial : kPlain;
  return classes;
}();

// Text between tags in a single-byte code page: the upper half is converted as well.
constexpr std::array<std::uint8_t, 256> kStoredText = [] {
  std::array<std::uint8_t, 256> classes = kUtf8Text;
  for (int c = 0x80; c < 256; ++c) classes[c] = kUpper;
  return classes;
}();

// An unquoted attribute: blanks, controls, = and ` become character references as well.
constexpr std::array<std::uint8_t, 256> kUnquoted = [] {
  std::array<std::uint8_t, 256> classes = kUtf8Text;
  for (int c = 0; c <= 0x20; ++c) classes[c] = kControl;
  classes[0x7F] = kControl;
  classes['='] = kControl;
  classes['`'] = kControl;
  return classes;
}();

// `text` appended to `out`: runs of plain bytes (by `classes`) copied as they are, every other
// byte given to `escape`.
template <typename Escape>
void append_with(std::string& out, std::string_view text, const std::array<std::uint8_t, 256>& classes, Escape escape) {
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at != end) {
    const char* run = at;
    while (run != end && classes[static_cast<unsigned char>(*run)] == kPlain) ++run;
    out.append(at, static_cast<std::size_t>(run - at));
    if (run == end) break;
    escape(*run);
    at = run + 1;
  }
}

}  // namespace

std::string escape_html(std::string_view text) {
  std::string out;
  append_escaped_html(out, text);
  return out;
}

void append_escaped_html(std::string& out, std::string_view text) {
  append_with(out, text, kUtf8Text, [&](char c) { out += text_escape(c); });
}

void append_escaped_html(std::string& out, const StoredText& text) {
  if (text.upper == nullptr) {
    append_escaped_html(out, text.bytes);
    return;
  }
  append_with(out, text.bytes, kStoredText, [&](char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) out.append(text.upper->of(byte));
    else out += text_escape(c);
  });
}

std::string escape_attribute(std::string_view text) { return escape_html(text); }

void append_escaped_attribute(std::string& out, std::string_view text) { append_escaped_html(out, text); }

std::string escape_unquoted_attribute(std::string_view text) {
  std::string out;
  append_escaped_unquoted_attribute(out, text);
  return out;
}

void append_escaped_unquoted_attribute(std::string& out, std::string_view text) {
  append_with(out, text, kUnquoted, [&](char c) {
    if (const char* escape = text_escape(c)) {
      out += escape;
    } else {
      out += "&#";
      out += std::to_string(static_cast<unsigned char>(c));
      out += ';';
    }
  });
}

bool has_safe_scheme(std::string_view url, std::initializer_list<std::string_view> schemes) {
  // Browsers skip leading blanks and control characters before the scheme; anything else that
  // is not a scheme character before the ":" means the URL has no scheme we can vouch for.
  while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20) url.remove_prefix(1);
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string_view scheme = url.substr(0, colon);
  for (char c : scheme) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && !other) return false;
  }
  for (std::string_view safe : schemes)
    if (iequals(scheme, safe)) return true;
  return false;
}

}  // namespace tessaro::agendo
