#include "agendo/web/html.h"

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

bool is_special_in_text(char c) { return c == '&' || c == '<' || c == '>' || c == '"' || c == '\''; }

}  // namespace

std::string escape_html(std::string_view text) {
  std::string out;
  append_escaped_html(out, text);
  return out;
}

void append_escaped_html(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    // Runs without special characters are copied as they are.
    std::size_t special = at;
    while (special < text.size() && !is_special_in_text(text[special])) ++special;
    out.append(text.data() + at, special - at);
    if (special == text.size()) break;
    out += text_escape(text[special]);
    at = special + 1;
  }
}

void append_escaped_html(std::string& out, const StoredText& text) {
  if (text.upper == nullptr) {
    append_escaped_html(out, text.bytes);
    return;
  }
  const std::string_view bytes = text.bytes;
  out.reserve(out.size() + bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    // Runs of plain ASCII are copied as they are; the rest is escaped or converted.
    std::size_t run = at;
    while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80 && !is_special_in_text(bytes[run]))
      ++run;
    out.append(bytes.data() + at, run - at);
    if (run == bytes.size()) break;
    const auto byte = static_cast<unsigned char>(bytes[run]);
    if (byte >= 0x80) out.append(text.upper->of(byte));
    else out += text_escape(bytes[run]);
    at = run + 1;
  }
}

std::string escape_attribute(std::string_view text) { return escape_html(text); }

void append_escaped_attribute(std::string& out, std::string_view text) { append_escaped_html(out, text); }

std::string escape_unquoted_attribute(std::string_view text) {
  std::string out;
  append_escaped_unquoted_attribute(out, text);
  return out;
}

void append_escaped_unquoted_attribute(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (const char* escape = text_escape(c)) {
      out += escape;
    } else if (byte <= 0x20 || byte == 0x7F || c == '=' || c == '`') {
      out += "&#";
      out += std::to_string(byte);
      out += ';';
    } else {
      out.push_back(c);
    }
  }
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
