#include "agendo/documents/document_files.h"

#include <gtest/gtest.h>

namespace tessaro::agendo::documents {
namespace {

TEST(DocumentFileName, SizesInKilobytesRoundHalvesToEven) {
  struct Case {
    std::int64_t bytes;
    std::int64_t kilobytes;
  };
  constexpr Case kCases[] = {
      {-1, 0},   {0, 0},    {512, 0},  {513, 1},  {1023, 1},       {1024, 1},
      {1536, 2}, {2560, 2}, {3000, 3}, {3584, 4}, {1048576, 1024}, {1048575, 1024},
  };
  for (const Case& c : kCases) EXPECT_EQ(size_in_kilobytes(c.bytes), c.kilobytes) << c.bytes;
}

TEST(DocumentFileName, ArtMustStayInsideThePostFolderAndTheHeader) {
  struct Case {
    std::string_view art;
    bool safe;
  };
  const Case kCases[] = {
      {"PDF", true},     {"doc", true},
      {"", true},        {"tar.gz", true},
      {"P F", true},     {"/../x", false},
      {"a/b", false},    {"a\\b", false},
      {"..", false},     {"x..y", false},
      {"PD\"F", false},  {"PD\nF", false},
      {"PD\rF", false},  {std::string_view("P\0F", 3), false},
      {"PD\x7f", false},
  };
  for (const Case& c : kCases) EXPECT_EQ(is_safe_art(c.art), c.safe) << c.art;
}

TEST(DocumentFileName, PostFolderFollowsTheStyleOfTheDataFolder) {
  EXPECT_EQ(post_folder("/srv/office/daten/"), "/srv/office/daten/post/");
  EXPECT_EQ(post_folder("D:\\Buero\\Daten\\"), "D:\\Buero\\Daten\\post\\");
  EXPECT_EQ(post_folder("D:\\Buero/Daten/"), "D:\\Buero/Daten/post/");
  EXPECT_EQ(post_folder("daten"), "datenpost/");
}

}  // namespace
}  // namespace tessaro::agendo::documents
