#include "agendo/documents/mime_types.h"

#include <gtest/gtest.h>

namespace agendo::documents {
namespace {

constexpr std::string_view kSample =
    "# comment line pdf\n"
    "application/pdf\t\t\t\t\tpdf\n"
    "application/msword  doc dot # word\r\n"
    "application/x-empty\n"
    "text/plain txt\n"
    "text/x-second pdf\n";

TEST(MimeTypes, LooksUpExtensionsWithoutRegardToCase) {
  const MimeTypes table = MimeTypes::parse(kSample);
  struct Case {
    const char* extension;
    const char* type;
  };
  constexpr Case kCases[] = {
      {"pdf", "application/pdf"},   {"PDF", "application/pdf"}, {"Doc", "application/msword"},
      {"dot", "application/msword"}, {"txt", "text/plain"},      {"word", "application/octet-stream"},
      {"comment", "application/octet-stream"}, {"", "application/octet-stream"},
      {"x-empty", "application/octet-stream"},
  };
  for (const Case& c : kCases) EXPECT_EQ(table.content_type(c.extension), c.type) << c.extension;
}

TEST(MimeTypes, MissingFileListsNothing) {
  const MimeTypes table = MimeTypes::load("/nonexistent/mime.types");
  EXPECT_EQ(table.content_type("pdf"), "application/octet-stream");
}

}  // namespace
}  // namespace agendo::documents
