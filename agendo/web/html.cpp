#include "agendo/web/html.h"

#include <string>

#include "agendo/web/html_writer.h"
#include "common/text.h"

namespace tessaro::agendo {

std::string escape_html(std::string_view text) {
  std::string out;
  append_escaped_html(out, text);
  return out;
}

namespace {

// A single value: escaped on the stack when short, else in room made at the end of `out`.
template <typename Text, typename Write>
void append_value(std::string& out, const Text& text, std::size_t size, Write write) {
  constexpr std::size_t kShort = 128;
  if (size <= kShort) {
    char escaped[kShort * kMostEscapedPerByte];
    out.append(escaped, static_cast<std::size_t>(write(escaped, text) - escaped));
    return;
  }
  const std::size_t before = out.size();
  out.resize(before + size * kMostEscapedPerByte);
  out.resize(static_cast<std::size_t>(write(out.data() + before, text) - out.data()));
}

}  // namespace

void append_escaped_html(std::string& out, std::string_view text) {
  append_value(out, text, text.size(), [](char* at, std::string_view value) { return write_escaped(at, value); });
}

void append_escaped_html(std::string& out, const StoredText& text) {
  append_value(out, text, text.bytes.size(),
               [](char* at, const StoredText& value) { return write_escaped(at, value); });
}

std::string escape_attribute(std::string_view text) { return escape_html(text); }

void append_escaped_attribute(std::string& out, std::string_view text) { append_escaped_html(out, text); }

std::string escape_unquoted_attribute(std::string_view text) {
  std::string out;
  append_escaped_unquoted_attribute(out, text);
  return out;
}

void append_escaped_unquoted_attribute(std::string& out, std::string_view text) {
  append_value(out, text, text.size(),
               [](char* at, std::string_view value) { return write_escaped_unquoted(at, value); });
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
