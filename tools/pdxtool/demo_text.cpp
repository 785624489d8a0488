/*
 * Cuts, transliterates and groups text for the demo data. fit and slug work directly on the bytes
 * of the UTF-8 encoding, thousands on decimal digits. The three keep no state and don't call one
 * another.
 */
#include "tools/pdxtool/demo_text.h"

namespace tessaro::demo {

std::string fit(std::string_view utf8, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;  // continuation byte
    // This is the start byte of the first character too many, so the cut never splits one: "Köln"
    // with 2 stops at the "l", byte 3, and gives "Kö".
    if (chars == max_chars) return std::string(utf8.substr(0, i));
    ++chars;
  }
  return std::string(utf8);
}

std::string slug(std::string_view utf8) {
  struct Spelling {
    std::string_view from, to;
  };
  static constexpr Spelling kSpellings[] = {{"ä", "ae"}, {"ö", "oe"}, {"ü", "ue"}, {"Ä", "ae"},
                                            {"Ö", "oe"}, {"Ü", "ue"}, {"ß", "ss"}, {"ë", "e"},
                                            {"é", "e"},  {"Š", "s"},  {"š", "s"},  {"&", "-"}};
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    bool spelled = false;
    for (const Spelling& s : kSpellings) {
      if (utf8.substr(i, s.from.size()) == s.from) {
        out += s.to;
        i += s.from.size();
        spelled = true;
        break;
      }
    }
    if (spelled) continue;
    const char c = utf8[i++];
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.') {
      out += c;
    } else if (!out.empty() && out.back() != '-') {
      out += '-';  // blanks and other characters: one hyphen
    }
  }
  while (!out.empty() && (out.back() == '-' || out.back() == '.')) out.pop_back();
  // The "&" spelling adds its hyphen unconditionally, so "a & b" is "a--b" by now; runs shrink to
  // one here.
  std::string collapsed;
  for (char c : out)
    if (!(c == '-' && !collapsed.empty() && collapsed.back() == '-')) collapsed += c;
  return collapsed;
}

std::string thousands(std::int64_t number) {
  const bool negative = number < 0;
  std::string digits = std::to_string(negative ? -number : number);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A point goes where a multiple of three digits remains: 1234567 gets one before index 1 (6
    // left) and index 4 (3 left).
    if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
    out += digits[i];
  }
  return negative ? "-" + out : out;
}

}  // namespace tessaro::demo
