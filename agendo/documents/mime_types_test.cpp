#include "agendo/documents/mime_types.h"

#include <gtest/gtest.h>

#include <fstream>

#include "agendo/documents/temp_folder_for_tests.h"

namespace tessaro::agendo::documents {
namespace {

constexpr std::string_view kSample =
    "# comment line pdf\n"
    "application/pdf\t\t\t\t\tpdf\n"
    "application/msword  doc dot # word\r\n"
    "application/x-empty\n"
    "notype txt2\n"
    "text/plain txt\n"
    "text/x-second pdf TXT\n"
    "text/x-last-line last";

struct Case {
  const char* extension;
  const char* type;
};
constexpr Case kCases[] = {
    {"pdf", "application/pdf"},
    {"PDF", "application/pdf"},
    {"Doc", "application/msword"},
    {"dot", "application/msword"},
    {"txt", "text/plain"},
    {"last", "text/x-last-line"},
    {"word", "application/octet-stream"},
    {"comment", "application/octet-stream"},
    {"", "application/octet-stream"},
    {"x-empty", "application/octet-stream"},
    {"txt2", "application/octet-stream"},
    {"application/pdf", "application/octet-stream"},
    {"pd", "application/octet-stream"},
};

TEST(MimeTypes, TextGivesTheFirstLineThatListsTheExtension) {
  for (const Case& c : kCases) EXPECT_EQ(content_type_in_text(kSample, c.extension), c.type) << c.extension;
}

TEST(MimeTypes, FileGivesTheSameAsItsText) {
  const testing::TempFolder folder;
  const auto file = folder.path() / "mime.types";
  std::ofstream(file, std::ios::binary) << kSample;
  for (const Case& c : kCases) EXPECT_EQ(content_type_in_file(file, c.extension), c.type) << c.extension;
}

// The file is read in blocks: a line that lies across the end of a block counts like any other.
TEST(MimeTypes, FileFindsALineAcrossTheEndOfABlock) {
  const testing::TempFolder folder;
  const auto file = folder.path() / "mime.types";
  std::string filler;
  while (filler.size() < 16350) filler += "application/x-filler fill\n";
  for (std::size_t shift = 0; shift <= 48; ++shift) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(shift, '#') << "\n"
                                                            << filler << "text/x-far far\ntext/x-last last";
    EXPECT_EQ(content_type_in_file(file, "far"), "text/x-far") << shift;
    EXPECT_EQ(content_type_in_file(file, "FILL"), "application/x-filler") << shift;
    EXPECT_EQ(content_type_in_file(file, "last"), "text/x-last") << shift;
    EXPECT_EQ(content_type_in_file(file, "fa"), "application/octet-stream") << shift;
  }
}

TEST(MimeTypes, MissingFileListsNothing) {
  EXPECT_EQ(content_type_in_file("/nonexistent/mime.types", "pdf"), "application/octet-stream");
}

}  // namespace
}  // namespace tessaro::agendo::documents
