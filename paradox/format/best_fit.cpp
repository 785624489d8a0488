#include "paradox/format/best_fit.h"

#include <algorithm>
#include <optional>

#include "common/utf8.h"
#include "paradox/format/best_fit_letters.h"
#include "paradox/format/code_page.h"

namespace tessaro::paradox {
namespace {

struct PlainSign {
  char32_t sign;
  const char* plain;
};

// Punctuation, spaces and signs without a letter, with their plain forms; sorted by sign. An
// empty plain form drops an invisible formatting character (a zero-width space or joiner).
constexpr PlainSign kPlainSigns[] = {
    {0x00A0, " "},  {0x00A9, "(C)"}, {0x00AB, "<<"}, {0x00AD, ""},   {0x00AE, "(R)"}, {0x00B4, "'"},  {0x00B7, "."},
    {0x00BB, ">>"}, {0x00D7, "x"},   {0x02B9, "'"},  {0x02BA, "\""}, {0x02BB, "'"},   {0x02BC, "'"},  {0x02C6, "^"},
    {0x02C8, "'"},  {0x02CB, "`"},   {0x02CD, "_"},  {0x02DC, "~"},  {0x2000, " "},   {0x2001, " "},  {0x2002, " "},
    {0x2003, " "},  {0x2004, " "},   {0x2005, " "},  {0x2006, " "},  {0x2007, " "},   {0x2008, " "},  {0x2009, " "},
    {0x200A, " "},  {0x200B, ""},    {0x200C, ""},   {0x200D, ""},   {0x2010, "-"},   {0x2011, "-"},  {0x2012, "-"},
    {0x2013, "-"},  {0x2014, "-"},   {0x2015, "-"},  {0x2018, "'"},  {0x2019, "'"},   {0x201A, "'"},  {0x201B, "'"},
    {0x201C, "\""}, {0x201D, "\""},  {0x201E, "\""}, {0x201F, "\""}, {0x2022, "*"},   {0x2024, "."},  {0x2026, "..."},
    {0x202F, " "},  {0x2032, "'"},   {0x2033, "\""}, {0x2039, "<"},  {0x203A, ">"},   {0x2044, "/"},  {0x205F, " "},
    {0x2060, ""},   {0x20AC, "EUR"}, {0x2122, "TM"}, {0x2212, "-"},  {0x2215, "/"},   {0x2216, "\\"}, {0x2217, "*"},
    {0x2223, "|"},  {0x3000, " "},   {0xFEFF, ""},
};

bool is_combining_mark(char32_t c) { return c >= 0x0300 && c <= 0x036F; }

const PlainLetter* plain_letter(char32_t c) {
  const auto it = std::lower_bound(kPlainLetters.begin(), kPlainLetters.end(), c,
                                   [](const PlainLetter& entry, char32_t key) { return entry.letter < key; });
  return it != kPlainLetters.end() && it->letter == c ? &*it : nullptr;
}

std::optional<std::string_view> plain_sign(char32_t c) {
  const auto* end = std::end(kPlainSigns);
  const auto* it = std::lower_bound(std::begin(kPlainSigns), end, c,
                                    [](const PlainSign& entry, char32_t key) { return entry.sign < key; });
  if (it == end || it->sign != c) return std::nullopt;
  return std::string_view(it->plain);
}

// The close plain form of a character the code page lacks; nullopt when there is none.
std::optional<std::string_view> plain_form(char32_t c) {
  if (const PlainLetter* letter = plain_letter(c)) return std::string_view(letter->plain);
  return plain_sign(c);
}

// The precomposed letter of `base` (one ASCII letter) and `mark`, where there is one.
std::optional<char32_t> composed(char base, char32_t mark) {
  for (const PlainLetter& letter : kPlainLetters)
    if (letter.mark == mark && letter.plain[0] == base && letter.plain[1] == '\0') return letter.letter;
  return std::nullopt;
}

void note_unfit(FittedText& fitted, char32_t c) {
  std::string shown = utf8_of(c);
  if (std::find(fitted.unfit.begin(), fitted.unfit.end(), shown) == fitted.unfit.end())
    fitted.unfit.push_back(std::move(shown));
}

}  // namespace

FittedText fit_text(int code_page, std::string_view utf8) {
  FittedText fitted;
  fitted.text.reserve(utf8.size());
  // The last character written when it was a single ASCII letter, which a following combining
  // mark may turn into the precomposed letter.
  std::optional<char> open_letter;
  std::size_t at = 0;
  while (at < utf8.size()) {
    const auto c = next_code_point(utf8, at);
    if (!c) {
      fitted.valid_utf8 = false;
      return fitted;
    }
    if (is_combining_mark(*c)) {
      // On a base letter: the composed letter when the code page has it, else the base letter
      // alone; a mark on nothing has no fit.
      if (!open_letter) {
        note_unfit(fitted, *c);
        continue;
      }
      if (const auto letter = composed(*open_letter, *c); letter && byte_of(code_page, *letter)) {
        fitted.text.pop_back();
        append_utf8(fitted.text, *letter);
      }
      open_letter.reset();
      continue;
    }
    open_letter.reset();
    if (byte_of(code_page, *c)) {
      append_utf8(fitted.text, *c);
      ++fitted.bytes;
      if ((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z')) open_letter = static_cast<char>(*c);
      continue;
    }
    if (*c >= 0xFF01 && *c <= 0xFF5E) {  // full-width ASCII
      fitted.text += static_cast<char>(*c - 0xFF01 + 0x21);
      ++fitted.bytes;
      continue;
    }
    const auto plain = plain_form(*c);
    if (!plain) {
      note_unfit(fitted, *c);
      continue;
    }
    fitted.text += *plain;
    fitted.bytes += plain->size();
  }
  return fitted;
}

}  // namespace tessaro::paradox
