#pragma once
// The plain form of each Latin letter with diacritics, for the best fit of text to a code page
// that lacks the letter (best_fit.h).
#include <array>

namespace tessaro::paradox {

struct PlainLetter {
  char32_t letter;
  const char* plain;  // ASCII: "L" for Ł, "ss" for ß
  char32_t mark;      // the combining mark that makes the letter from `plain`; 0 for none
};

extern const std::array<PlainLetter, 576> kPlainLetters;  // sorted by letter

}  // namespace tessaro::paradox
