#include "common/utf8.h"

#include <gtest/gtest.h>

namespace tessaro {
namespace {

TEST(Utf8, ReadsEachLengthOfSequence) {
  const std::string text = "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80";  // a ä € 😀
  std::size_t at = 0;
  EXPECT_EQ(next_code_point(text, at), U'a');
  EXPECT_EQ(next_code_point(text, at), U'\u00E4');
  EXPECT_EQ(next_code_point(text, at), U'\u20AC');
  EXPECT_EQ(next_code_point(text, at), U'\U0001F600');
  EXPECT_EQ(at, text.size());
  std::string written;
  for (char32_t c : {U'a', U'\u00E4', U'\u20AC', U'\U0001F600'}) append_utf8(written, c);
  EXPECT_EQ(written, text);
}

TEST(Utf8, MalformedBytesBecomeReplacementCharacters) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", "plain"},
      {"\xC3\xA4", "\xC3\xA4"},
      {"a\xFF"
       "b",
       "a" + fffd + "b"},                               // a byte that never starts a sequence
      {"\xC3", fffd},                                   // cut off at the end
      {"\xC3(", fffd + "("},                            // cut off by an ASCII byte
      {"\xC0\xAF", fffd + fffd},                        // overlong "/"
      {"\xED\xA0\x80", fffd + fffd + fffd},             // a surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // past U+10FFFF
      {"\x80\xBF", fffd + fffd},                        // stray continuation bytes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(valid_utf8(c.in), c.out) << c.in;
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
    EXPECT_TRUE(is_valid_utf8(valid_utf8(c.in)));
  }
}

}  // namespace
}  // namespace tessaro
