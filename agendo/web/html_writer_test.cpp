#include "agendo/web/html_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "agendo/web/html.h"

namespace tessaro::agendo {
namespace {

// Escaping written out character by character, to hold the writer's faster loops against.
std::string escaped_one_by_one(std::string_view text, bool unquoted) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        if (unquoted && (byte <= 0x20 || byte == 0x7F || c == '=' || c == '`'))
          out += "&#" + std::to_string(byte) + ";";
        else out += c;
    }
  }
  return out;
}

// Values of every length up to 40, with a character that needs escaping at each place in turn
// (the writer looks at eight bytes at a time) or none at all.
TEST(HtmlWriter, EscapesValuesOfEveryLengthAsCharacterByCharacter) {
  for (const char special : {'&', '<', '>', '"', '\'', ' ', '=', '`', '\t', '\x7F', 'x'}) {
    for (std::size_t length = 0; length <= 40; ++length) {
      for (std::size_t at = 0; at <= length; ++at) {
        std::string text(length, 'a');
        for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
        if (at < length) text[at] = special;
        std::string html = "<td>";
        {
          HtmlWriter out(html);
          out.escaped(text);
          out.raw('|');
          out.escaped_unquoted(text);
          out.raw("</td>");
        }
        EXPECT_EQ(html, "<td>" + escaped_one_by_one(text, false) + "|" + escaped_one_by_one(text, true) + "</td>")
            << "length " << length << ", at " << at << ", " << special;
      }
    }
  }
}

// A long page written through one writer comes out as the same page appended piece by piece:
// the writer makes room many times on the way, and the string ends where the writing ended.
TEST(HtmlWriter, ALongPageEqualsThePageAppendedPieceByPiece) {
  std::string written = "<table>";
  std::string appended = "<table>";
  {
    HtmlWriter out(written);
    for (int row = 0; row < 5000; ++row) {
      const std::string value = "M\xC3\xBCller & S\xC3\xB6hne <" + std::to_string(row) + ">";
      out.raw("<tr><td>");
      out.escaped(value);
      out.raw("</td><td>");
      out.escaped(StoredText{value});
      out.raw(' ');
      out.escaped_unquoted(value);
      out.raw("</td></tr>");
      appended += "<tr><td>";
      append_escaped_html(appended, value);
      appended += "</td><td>";
      append_escaped_html(appended, StoredText{value});
      appended += ' ';
      append_escaped_unquoted_attribute(appended, value);
      appended += "</td></tr>";
    }
  }
  EXPECT_EQ(written.size(), appended.size());
  EXPECT_EQ(written, appended);
  // Nothing written: the string stays as it was.
  std::string untouched = "<p>";
  { HtmlWriter out(untouched); }
  EXPECT_EQ(untouched, "<p>");
}

}  // namespace
}  // namespace tessaro::agendo
