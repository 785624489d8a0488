/*
 * Holds the escaping functions, the scheme check and the ASCII text helpers against fixed results.
 * For stored text the reference is computed instead: the bytes are converted first and escaped
 * afterwards, and the one-pass escaping must give the same. latin1_to_utf8 serves both as that
 * reference and as the converter handed to UpperHalfUtf8. The tests share no state, so they can
 * run in any order.
 */
#include "agendo/web/html.h"

#include <gtest/gtest.h>

#include "common/text.h"

namespace tessaro::agendo {
namespace {

TEST(Html, EscapesText) {
  EXPECT_EQ(escape_html("Meier & Söhne <b>\"x\" 'y'</b>"),
            "Meier &amp; Söhne &lt;b&gt;&quot;x&quot; &#39;y&#39;&lt;/b&gt;");
  EXPECT_EQ(escape_html("plain text = ok"), "plain text = ok");
}

// Latin-1: every byte is the character of its number.
std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      // Two bytes are enough up to 0xFF: 0xFC gives 0xC0 | 3 = 0xC3, then 0x80 | 0x3C = 0xBC, the
      // UTF-8 form of ü.
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

TEST(Html, EscapesStoredTextAsItsConvertedForm) {
  const UpperHalfUtf8 latin1(latin1_to_utf8);
  std::string every_byte;
  // The counter is an int because an unsigned char would wrap before 256 and never end the loop.
  // The 255 bytes also exceed the 128 that append_value escapes on the stack, so this text covers
  // its other branch.
  for (int byte = 1; byte < 256; ++byte) every_byte += static_cast<char>(byte);
  const std::string kTexts[] = {"", "plain", "M\xFCller & S\xF6hne <b>\"x\" 'y'</b>", "\xE4\xF6\xFC\xDF", every_byte};
  for (const std::string& bytes : kTexts) {
    // The string starts filled to show that appending keeps what is there.
    std::string fused = "<td>";
    append_escaped_html(fused, StoredText{bytes, &latin1});
    EXPECT_EQ(fused, "<td>" + escape_html(latin1_to_utf8(bytes))) << bytes;
    std::string converted;
    StoredText{bytes, &latin1}.append_utf8(converted);
    EXPECT_EQ(converted, latin1_to_utf8(bytes));
  }
  // Without a code page the bytes are UTF-8 already.
  std::string utf8;
  append_escaped_html(utf8, StoredText{"Söhne & Co"});
  EXPECT_EQ(utf8, "Söhne &amp; Co");
}

TEST(Html, EscapesAttributes) {
  // Quoted attributes: the five characters that matter there, nothing else.
  EXPECT_EQ(escape_attribute("10 Mio"), "10 Mio");
  EXPECT_EQ(escape_attribute("a b=c`d\"e'<>&"), "a b=c`d&quot;e&#39;&lt;&gt;&amp;");
  EXPECT_EQ(escape_attribute("Müller"), "Müller");
  // Unquoted attributes: blanks, =, ` and control characters too.
  EXPECT_EQ(escape_unquoted_attribute("a b=c`d\"e'<>&"), "a&#32;b&#61;c&#96;d&quot;e&#39;&lt;&gt;&amp;");
  EXPECT_EQ(escape_unquoted_attribute("x\ty\nz"), "x&#9;y&#10;z");
}

TEST(Html, SafeSchemes) {
  struct Case {
    const char* url;
    bool safe;
  };
  // Leading blanks are skipped, but a tab inside the scheme refuses the URL. Without a colon, or
  // with nothing before it, there is no scheme to accept.
  static constexpr Case kCases[] = {
      {"http://example.com", true},
      {"HTTPS://example.com", true},
      {"mailto:a@b.de", true},
      {"  http://x", true},
      {"javascript:alert(1)", false},
      {"JavaScript:alert(1)", false},
      {"java\tscript:alert(1)", false},
      {"www.example.com", false},
      {":foo", false},
      {"", false},
      {"data:text/html,x", false},
      {"ftp://x", true},
  };
  for (const Case& c : kCases) EXPECT_EQ(has_safe_scheme(c.url, {"http", "https", "ftp", "mailto"}), c.safe) << c.url;
}

TEST(Text, Helpers) {
  EXPECT_TRUE(iequals("KundenNr", "kundennr"));
  EXPECT_FALSE(iequals("KundenNr", "KundenN"));
  EXPECT_FALSE(iequals("Ä", "ä"));  // ASCII letters only
  EXPECT_EQ(compare_ignoring_case("Kunden", "KUNDEN"), 0);
  EXPECT_EQ(compare_ignoring_case("adressen", "Kunden"), -1);  // folded: 'a' < 'k', though 'K' < 'a'
  // The first five letters are equal when folded, so the shorter text comes first.
  EXPECT_EQ(compare_ignoring_case("Kunde", "kunden"), -1);
  EXPECT_EQ(compare_ignoring_case("\xC4", "a"), 1);  // bytes over 127 after ASCII
  EXPECT_EQ(to_upper_ascii("aktiv-ä"), "AKTIV-ä");
  EXPECT_EQ(to_lower_ascii("AKTIV"), "aktiv");
  EXPECT_EQ(replace_all("a-b-c", "-", "--"), "a--b--c");
  // Nothing to search for leaves the text unchanged.
  EXPECT_EQ(replace_all("abc", "", "x"), "abc");
  EXPECT_EQ(pad_left("42", 5), "   42");
  EXPECT_EQ(pad_left("123456", 3), "123456");
}

}  // namespace
}  // namespace tessaro::agendo
