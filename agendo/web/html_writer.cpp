#include "agendo/web/html_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

namespace tessaro::agendo {

namespace {

// What a byte needs on its way into the page, looked up in one table per kind of text.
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

// The escape of one of the five special characters.
std::string_view text_escape(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    default: return "&#39;";
  }
}

char* put(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// "&#N;" for a byte below 128.
char* put_reference(char* at, unsigned char c) {
  at = put(at, "&#");
  at = std::to_chars(at, at + 3, static_cast<int>(c)).ptr;
  *at++ = ';';
  return at;
}

}  // namespace

HtmlWriter::HtmlWriter(std::string& out) : out_(out), started_(out.size()), at_(out.data() + out.size()), end_(at_) {}

HtmlWriter::~HtmlWriter() { out_.resize(static_cast<std::size_t>(at_ - out_.data())); }

void HtmlWriter::grow(std::size_t bytes) {
  // The string's length runs ahead of what was written: by what the piece needs, and by as much
  // as this writer wrote so far (up to 64 KiB), so that a long page makes room now and then,
  // while one value appended to a long page clears no more than it may need.
  const auto written = static_cast<std::size_t>(at_ - out_.data());
  const std::size_t ahead = std::max(bytes, std::min(written - started_, std::size_t{64} << 10));
  out_.resize(written + ahead);
  at_ = out_.data() + written;
  end_ = out_.data() + out_.size();
}

namespace {

// `text` written at `at` through `classes`: plain bytes as they are, each other byte by `other`.
// Eight bytes are looked at together while a value has them: most values are plain text.
template <typename Other>
char* write_with(char* at, std::string_view text, const std::array<std::uint8_t, 256>& classes, Other other) {
  const auto one = [&](char c) {
    if (classes[static_cast<unsigned char>(c)] == kPlain) *at++ = c;
    else at = other(at, c);
  };
  const char* from = text.data();
  const char* const end = from + text.size();
  constexpr std::ptrdiff_t kChunk = 8;
  while (end - from >= kChunk) {
    std::uint8_t kinds = 0;
    for (std::ptrdiff_t i = 0; i < kChunk; ++i) kinds |= classes[static_cast<unsigned char>(from[i])];
    if (kinds == kPlain) {
      std::memcpy(at, from, kChunk);
      at += kChunk;
    } else {
      for (std::ptrdiff_t i = 0; i < kChunk; ++i) one(from[i]);
    }
    from += kChunk;
  }
  for (; from != end; ++from) one(*from);
  return at;
}

}  // namespace

char* write_escaped(char* at, std::string_view utf8) {
  return write_with(at, utf8, kUtf8Text, [](char* to, char c) { return put(to, text_escape(c)); });
}

char* write_escaped(char* at, const StoredText& text) {
  if (text.upper == nullptr) return write_escaped(at, text.bytes);
  return write_with(at, text.bytes, kStoredText, [&text](char* to, char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 ? text.upper->put(to, byte) : put(to, text_escape(c));
  });
}

char* write_escaped_unquoted(char* at, std::string_view utf8) {
  return write_with(at, utf8, kUnquoted, [](char* to, char c) {
    const auto byte = static_cast<unsigned char>(c);
    return kUnquoted[byte] == kSpecial ? put(to, text_escape(c)) : put_reference(to, byte);
  });
}

}  // namespace tessaro::agendo
