#pragma once
// Text fitted to a table's code page as the desktop platform converts it ("best fit"): every
// character the code page has is kept exactly; one it lacks takes its close plain form (Ł -> L,
// ı -> i, ś -> s, „ “ -> " ", – -> -, … -> ..., € -> EUR); a base letter followed by a combining
// mark becomes the precomposed letter where the code page has it. A character with no fit at all
// (an emoji, CJK, Cyrillic in a Western code page) is reported, never replaced by "?".
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro::paradox {

struct FittedText {
  std::string text;                // UTF-8: what the code page will hold (the fitted characters)
  std::size_t bytes = 0;           // the length of `text` in the code page
  std::vector<std::string> unfit;  // the characters without any fit, each once, as typed (UTF-8)
  bool valid_utf8 = true;          // false: the input is not UTF-8 (nothing else is meaningful)

  bool fits() const { return valid_utf8 && unfit.empty(); }
};

FittedText fit_text(int code_page, std::string_view utf8);

}  // namespace tessaro::paradox
