#include "agendo/documents/mime_types.h"

#include <gtest/gtest.h>

#include <fstream>

#include "agendo/documents/temp_folder_for_tests.h"

namespace agendo::documents {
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

TEST(MimeTypes, MissingFileListsNothing) {
  EXPECT_EQ(content_type_in_file("/nonexistent/mime.types", "pdf"), "application/octet-stream");
}

}  // namespace
}  // namespace agendo::documents
