/*
 * Tests the document makers by reading their output back. A small walker follows the PDF's
 * cross-reference table to its objects, a brace counter checks the RTF's nesting, and texts are
 * compared by size and by bytes. The cases share one letter, whose umlauts, dash, euro sign and
 * parentheses need the escapes under test.
 */
#include "tools/pdxtool/demo_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaro::demo {
namespace {

// The exact comparisons of cut texts expect the first bytes of the first line, so changing it
// breaks them.
const std::vector<std::string> kLetter = {"Versicherungsbüro Sonnenschein",
                                          "",
                                          "Frau Käthe Müller",
                                          "Äußere Straße 5 (Hinterhaus)",
                                          "Beitrag 1.234,50 € – fällig",
                                          "Mit freundlichen Grüßen"};

// Every cross-reference entry points at the start of its object, and startxref at the table.
void expect_valid_pdf(const std::string& pdf) {
  ASSERT_EQ(pdf.rfind("%PDF-1.4\n", 0), 0u);
  ASSERT_TRUE(pdf.ends_with("%%EOF\n"));
  const std::size_t startxref = pdf.rfind("startxref\n");
  ASSERT_NE(startxref, std::string::npos);
  const std::size_t xref = std::stoul(pdf.substr(startxref + 10));
  ASSERT_EQ(pdf.compare(xref, 5, "xref\n"), 0);
  std::size_t count = 0;
  std::size_t pos = pdf.find('\n', pdf.find('\n', xref) + 1) + 1;  // after "0 N" and the free entry
  // The free entry for object 0 points at no object, so the walk starts after it.
  pos = pdf.find('\n', pos) + 1;
  while (pdf.compare(pos, 7, "trailer") != 0) {
    const std::size_t offset = std::stoul(pdf.substr(pos, 10));
    ++count;
    // " 0 obj" has six characters, so object 12 compares eight bytes. This also proves that the
    // objects are numbered in table order.
    EXPECT_EQ(pdf.compare(offset, std::to_string(count).size() + 6, std::to_string(count) + " 0 obj"), 0)
        << "object " << count;
    pos += 20;
  }
  // The smallest document has five objects: catalog, page tree, font, one page and its content.
  EXPECT_GE(count, 5u);
}

TEST(DemoFiles, PdfIsWellFormedAtEverySize) {
  for (std::size_t target : {0u, 3000u, 100000u}) {
    SCOPED_TRACE(target);
    const std::string pdf = make_pdf(kLetter, target);
    expect_valid_pdf(pdf);
    EXPECT_GE(pdf.size(), target);
    // Growing may overshoot by a fifth plus 2000 bytes for the fixed parts: a target of 3000 must
    // stay below 5600.
    EXPECT_LT(pdf.size(), target + target / 5 + 2000);
  }
  // Text in WinAnsi: umlauts as octal escapes, parentheses escaped.
  const std::string pdf = make_pdf(kLetter, 0);
  EXPECT_NE(pdf.find("(Frau K\\344the M\\374ller) Tj"), std::string::npos);
  EXPECT_NE(pdf.find("(\\304u\\337ere Stra\\337e 5 \\(Hinterhaus\\)) Tj"), std::string::npos);
  EXPECT_NE(pdf.find("1.234,50 \\200 \\226 f\\344llig"), std::string::npos);
}

TEST(DemoFiles, RtfCarriesCodePage1252Escapes) {
  const std::string rtf = make_rtf(kLetter, 0);
  EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\ansicpg1252", 0), 0u);
  EXPECT_NE(rtf.find("Frau K\\'e4the M\\'fcller\\par"), std::string::npos);
  int depth = 0;
  for (std::size_t i = 0; i < rtf.size(); ++i) {
    // Steps over the character after a backslash, so that an escaped brace does not count as
    // nesting.
    if (rtf[i] == '\\') ++i;
    else if (rtf[i] == '{') ++depth;
    else if (rtf[i] == '}') --depth;
    ASSERT_GE(depth, 0);
  }
  EXPECT_EQ(depth, 0);
  EXPECT_GE(make_rtf(kLetter, 50000).size(), 50000u);
}

TEST(DemoFiles, TextHasExactlyTheTargetSize) {
  // The letter renders to 150 bytes, so 3 and 17 are plain cuts, while 200 and 5000 are repeated
  // first and then cut.
  for (std::size_t target : {3u, 17u, 200u, 5000u}) {
    const std::string text = make_text(kLetter, target);
    EXPECT_EQ(text.size(), target);
  }
  // A cut inside "ü" (bytes 14 and 15) drops the character whole and pads with a blank.
  EXPECT_EQ(make_text(kLetter, 15), "Versicherungsb ");
  EXPECT_EQ(make_text(kLetter, 16), "Versicherungsb\xC3\xBC");
}

TEST(DemoFiles, Utf8ToCodePage1252) {
  // The expected literal is split because a hex escape would otherwise take in the "e" that
  // follows.
  EXPECT_EQ(to_cp1252("Grüße €"),
            "Gr\xFC\xDF"
            "e \x80");
  EXPECT_EQ(to_cp1252("– Š ™"), "\x96 \x8A \x99");
  EXPECT_EQ(to_cp1252("\xE4\xB8\xAD"), "?");  // a character the code page lacks
  EXPECT_EQ(to_cp1252("\xC3"), "?");          // a sequence cut short
}

TEST(DemoFiles, DocumentKindChoosesTheFormat) {
  EXPECT_EQ(make_document("PDF", kLetter, 0).rfind("%PDF", 0), 0u);
  EXPECT_EQ(make_document("pdf", kLetter, 0).rfind("%PDF", 0), 0u);
  EXPECT_EQ(make_document("DOC", kLetter, 0).rfind("{\\rtf1", 0), 0u);
  EXPECT_EQ(make_document("TXT", kLetter, 10), "Versicheru");
}

}  // namespace
}  // namespace tessaro::demo
