// The code page tables against the published charts (IBM's for the DOS code pages, Microsoft's
// for the Windows ones, HP's for Roman-8), and the best fit of text to a code page.
#include <gtest/gtest.h>

#include <set>

#include "common/errors.h"
#include "paradox/format/best_fit.h"
#include "paradox/format/code_page.h"

namespace tessaro::paradox {
namespace {

constexpr int kCodePages[] = {437, 850, 852, 865, 866, 1250, 1251, 1252, kRoman8};

// Bytes whose characters differ between the code pages (0x81 above all, which the DOS code
// pages define and the Windows ones leave undefined), as the charts give them. An undefined byte
// of a Windows code page reads as the C1 control of its number, as Windows reads it.
struct ChartRow {
  int code_page;
  char32_t chars[12];  // bytes 0x80 0x81 0x8D 0x98 0x9B 0x9D 0xA0 0xC4 0xE4 0xEB 0xF8 0xFF
};
constexpr std::uint8_t kChartBytes[12] = {0x80, 0x81, 0x8D, 0x98, 0x9B, 0x9D, 0xA0, 0xC4, 0xE4, 0xEB, 0xF8, 0xFF};
constexpr ChartRow kChart[] = {
    {437, {0x00C7, 0x00FC, 0x00EC, 0x00FF, 0x00A2, 0x00A5, 0x00E1, 0x2500, 0x03A3, 0x03B4, 0x00B0, 0x00A0}},
    {850, {0x00C7, 0x00FC, 0x00EC, 0x00FF, 0x00F8, 0x00D8, 0x00E1, 0x2500, 0x00F5, 0x00D9, 0x00B0, 0x00A0}},
    {852, {0x00C7, 0x00FC, 0x0179, 0x015B, 0x0164, 0x0141, 0x00E1, 0x2500, 0x0144, 0x0170, 0x00B0, 0x00A0}},
    {865, {0x00C7, 0x00FC, 0x00EC, 0x00FF, 0x00F8, 0x00D8, 0x00E1, 0x2500, 0x03A3, 0x03B4, 0x00B0, 0x00A0}},
    {866, {0x0410, 0x0411, 0x041D, 0x0428, 0x042B, 0x042D, 0x0430, 0x2500, 0x0444, 0x044B, 0x00B0, 0x00A0}},
    {1250, {0x20AC, 0x0081, 0x0164, 0x0098, 0x203A, 0x0165, 0x00A0, 0x00C4, 0x00E4, 0x00EB, 0x0159, 0x02D9}},
    {1251, {0x0402, 0x0403, 0x040C, 0x0098, 0x203A, 0x045C, 0x00A0, 0x0414, 0x0434, 0x043B, 0x0448, 0x044F}},
    {1252, {0x20AC, 0x0081, 0x008D, 0x02DC, 0x203A, 0x009D, 0x00A0, 0x00C4, 0x00E4, 0x00EB, 0x00F8, 0x00FF}},
    {kRoman8, {0x0080, 0x0081, 0x008D, 0x0098, 0x009B, 0x009D, 0x00A0, 0x00E1, 0x00F0, 0x0160, 0x00BD, 0xFFFD}},
};

TEST(CodePage, BytesReadAsTheChartsGiveThem) {
  for (const ChartRow& row : kChart) {
    for (std::size_t i = 0; i < std::size(kChartBytes); ++i)
      EXPECT_EQ(character_of(row.code_page, kChartBytes[i]), row.chars[i])
          << "code page " << row.code_page << " byte " << std::hex << int{kChartBytes[i]};
  }
}

TEST(CodePage, EveryByteReadsAndWritesBackUnchanged) {
  for (int code_page : kCodePages) {
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(encode_text(code_page, decode_text(code_page, all), "f"), all) << code_page;
    std::set<char32_t> seen;
    for (int b = 0; b < 256; ++b) seen.insert(character_of(code_page, static_cast<std::uint8_t>(b)));
    EXPECT_EQ(seen.size(), 256u) << "two bytes of code page " << code_page << " share a character";
  }
}

TEST(CodePage, RomanEightTableReadsItsOwnBytes) {
  // Š ½ ƒ ¶ as a Roman-8 table stores them; code page 437 would read δ°╛⌠.
  EXPECT_EQ(decode_text(kRoman8, "\xEB\xF8\xBE\xF4"), "Š½ƒ¶");
  EXPECT_EQ(decode_text(437, "\xEB\xF8\xBE\xF4"), "δ°╛⌠");
}

TEST(CodePage, ExactEncodingRefusesWhatTheCodePageLacks) {
  EXPECT_THROW(encode_text(437, "€", "f"), ConversionError);
  EXPECT_THROW(encode_text(1252, "\xff", "f"), ConversionError);
  EXPECT_EQ(encode_text(852, "Łódź", "f"), "\x9D\xA2\x64\xAB");
}

struct FitCase {
  int code_page;
  std::string typed;
  std::string stored;
  std::vector<std::string> unfit = {};
};

TEST(BestFit, KeepsWhatTheCodePageHasAndTakesCloseFormsOfTheRest) {
  const FitCase cases[] = {
      {1252, "Łukasz Yılmaz", "Lukasz Yilmaz"},
      {1252, "Łódź", "Lódz"},  // ó is in 1252 and stays
      {852, "Łódź", "Łódź"},   // 852 has them all
      {1252, "Świętochłowice", "Swietochlowice"},
      {1252, "„Zitat“ – Ende…", "„Zitat“ – Ende…"},  // 1252 has the typographic forms
      {437, "„Zitat“ – Ende…", "\"Zitat\" - Ende..."},
      {850, "Müller & Söhne ß", "Müller & Söhne ß"},
      {866, "Müller", "Muller"},
      {437, "100 €", "100 EUR"},
      {1252,
       "a\xE2\x80\x8B"
       "b",
       "ab"},                               // a zero-width space is dropped
      {1252, "Ａｂｃ", "Abc"},              // full-width letters
      {1252, "e\xCC\x81t\xC3\xA9", "été"},  // e + combining acute becomes é
      {437, "s\xCC\x8C", "s"},              // š is not in 437: the base letter stays
      {1252, "Name 😀", "Name ", {"😀"}},
      {1252, "東京 und Ж", " und ", {"東", "京", "Ж"}},
      {1252, "😀😀", "", {"😀"}},  // each character named once
      {1251, "Жук", "Жук"},
      {kRoman8, "Š½ƒ¶", "Š½ƒ¶"},
  };
  for (const FitCase& c : cases) {
    const FittedText fitted = fit_text(c.code_page, c.typed);
    EXPECT_TRUE(fitted.valid_utf8);
    EXPECT_EQ(fitted.text, c.stored) << c.code_page << " " << c.typed;
    EXPECT_EQ(fitted.unfit, c.unfit) << c.code_page << " " << c.typed;
    if (c.unfit.empty()) {
      const std::string bytes = encode_text(c.code_page, fitted.text, "f");
      EXPECT_EQ(fitted.bytes, bytes.size()) << c.typed;
    }
  }
}

TEST(BestFit, TextThatIsNotUtf8IsReported) {
  EXPECT_FALSE(fit_text(1252, "a\xFF").valid_utf8);
  EXPECT_FALSE(fit_text(1252, "a\xFF").fits());
}

}  // namespace
}  // namespace tessaro::paradox
