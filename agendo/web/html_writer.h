#pragma once
// Writes a page into a string through a pointer. Room is made once per piece (a fixed text or a
// whole value, for the most its escaping can take), never per byte, and fixed texts are copied
// in line. The lists write tens of thousands of short pieces; a call of std::string::append for
// each of them took a fair part of their time.
#include <cstring>
#include <string>
#include <string_view>

#include "common/stored_text.h"

namespace tessaro::agendo {

// The most bytes one byte of a value can become when escaped ("&quot;", "&#127;"; the UTF-8 form
// of a stored byte takes up to 4).
inline constexpr std::size_t kMostEscapedPerByte = 6;

// A value escaped at `at`, which has room for kMostEscapedPerByte bytes per byte of the value;
// each returns the end of what it wrote. As the writer's functions below.
char* write_escaped(char* at, std::string_view utf8);
char* write_escaped(char* at, const StoredText& text);
char* write_escaped_unquoted(char* at, std::string_view utf8);

class HtmlWriter {
 public:
  // Writes after what `out` holds. Until the writer is gone, `out` may hold more than was written.
  explicit HtmlWriter(std::string& out);
  HtmlWriter(const HtmlWriter&) = delete;
  HtmlWriter& operator=(const HtmlWriter&) = delete;
  // `out` ends with the last byte written.
  ~HtmlWriter();

  // Markup and other text that goes into the page as it is.
  void raw(std::string_view text) {
    char* at = room(text.size());
    std::memcpy(at, text.data(), text.size());
    at_ = at + text.size();
  }
  void raw(char c) {
    char* at = room(1);
    *at = c;
    at_ = at + 1;
  }
  // Text between tags or in a quoted attribute: & < > " ' escaped.
  void escaped(std::string_view utf8) { at_ = write_escaped(room(utf8.size() * kMostEscapedPerByte), utf8); }
  // The same for text as a table stores it: each byte converted to UTF-8 and escaped in one pass.
  void escaped(const StoredText& text) { at_ = write_escaped(room(text.bytes.size() * kMostEscapedPerByte), text); }
  // Value of an unquoted attribute: the same escapes, plus blanks, =, ` and control characters
  // as character references.
  void escaped_unquoted(std::string_view utf8) {
    at_ = write_escaped_unquoted(room(utf8.size() * kMostEscapedPerByte), utf8);
  }

 private:
  char* room(std::size_t bytes) {
    if (static_cast<std::size_t>(end_ - at_) < bytes) grow(bytes);
    return at_;
  }
  void grow(std::size_t bytes);

  std::string& out_;
  std::size_t started_;  // what `out` held before
  char* at_;
  char* end_;
};

}  // namespace tessaro::agendo
