/*
 * Checks the path lookup on a real folder tree that is built anew for each fixture test. The tree
 * mixes upper and lower case names, so a test can ask with another spelling and expect the one on
 * disk. One test changes the current folder of the process and has to put it back.
 */
#include "common/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/temporary_folder.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "Daten" / "2026");
    std::ofstream(root_ / "Daten" / "MITARB.DB") << "x";
    std::ofstream(root_ / "Daten" / "2026" / "vertrags.db") << "x";
  }
  std::string text(const std::string& rest) const { return root_.string() + rest; }

  tessaro_test::TemporaryFolder temporary_{"tessaro-files"};
  // Initialised from temporary_, so it must stay declared after it.
  fs::path root_ = temporary_.path();
};

TEST_F(FilesTest, ResolvesWithoutRegardToCase) {
  EXPECT_EQ(resolve_nocase(text("/Daten/Mitarb.db")), root_ / "Daten" / "MITARB.DB");
  EXPECT_EQ(resolve_nocase(text("\\daten\\2026\\VERTRAGS.DB")), root_ / "Daten" / "2026" / "vertrags.db");
  // Doubled and trailing slashes add no components.
  EXPECT_EQ(resolve_nocase(text("//DATEN//2026/")), root_ / "Daten" / "2026");
  EXPECT_FALSE(resolve_nocase(text("/Daten/Termin.db")));
  // A missing folder in the middle fails the lookup, even though the file name exists elsewhere.
  EXPECT_FALSE(resolve_nocase(text("/Nichts/Mitarb.db")));
}

TEST_F(FilesTest, ResolvesRelativeToTheCurrentFolder) {
  const fs::path before = fs::current_path();
  fs::current_path(root_);
  // A relative question gets a relative answer, without the current folder in front.
  EXPECT_EQ(resolve_nocase("daten\\mitarb.db"), fs::path("Daten") / "MITARB.DB");
  EXPECT_EQ(resolve_nocase(""), fs::path("."));
  // The current folder belongs to the whole process, and later tests would otherwise start in this
  // one.
  fs::current_path(before);
}

TEST_F(FilesTest, ResolvesForCreate) {
  EXPECT_EQ(resolve_for_create(text("/daten/mitarb.db")), root_ / "Daten" / "MITARB.DB");
  EXPECT_EQ(resolve_for_create(text("/daten/Neu.db")), root_ / "Daten" / "Neu.db");
  // "daten" is still matched to "Daten"; from the missing "Neu" on, the text is kept as given.
  EXPECT_EQ(resolve_for_create(text("/daten/Neu/x.db")), root_ / "Daten" / "Neu" / "x.db");
}

TEST(Files, SlashPath) { EXPECT_EQ(to_slash_path("a\\b/c\\"), "a/b/c/"); }

}  // namespace
}  // namespace tessaro
