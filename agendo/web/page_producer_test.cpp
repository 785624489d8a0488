/*
 * Checks the template filling with handlers that make their arguments visible, then PageProducer's
 * choice between built-in text and file. The file tests work on a real folder made anew for each
 * test, because finding names without regard to case depends on what is on disk.
 */
#include "agendo/web/page_producer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/errors.h"
#include "tests/support/temporary_folder.h"

namespace tessaro::agendo::web {
namespace {

// Shows every tag as [name|params].
std::string show(std::string_view name, std::string_view params) {
  return "[" + std::string(name) + "|" + std::string(params) + "]";
}

TEST(FillTemplate, ReplacesTagsInOrder) {
  struct Case {
    std::string_view text;
    std::string_view filled;
  };
  // The name ends at the first blank, a line break included. In "<# B>" that blank comes at once,
  // so the name is empty and B becomes the parameters, while "< #A>" does not open a tag at all.
  const Case kCases[] = {
      {"", ""},
      {"plain <b>text</b>", "plain <b>text</b>"},
      {"<#Benutzer>", "[Benutzer|]"},
      {"a<#Benutzer>b<#Password>c", "a[Benutzer|]b[Password|]c"},
      {"<#Tag p1 p2=\"x\">", "[Tag|p1 p2=\"x\"]"},
      {"<#Tag\n  param >", "[Tag|param]"},
      {"value=\"<#Beginn>\">", "value=\"[Beginn|]\">"},
      {"<#>", "[|]"},
      {"<#A<#B>", "[A<#B|]"},  // a tag runs to the next ">"
      {"x <#open without end", "x <#open without end"},
      {"<#A> and <#unclosed", "[A|] and <#unclosed"},
      {"< #A> <# B>", "< #A> [|B]"},
      {"<#a>>", "[a|]>"},
  };
  for (const Case& c : kCases) EXPECT_EQ(fill_template(c.text, show), c.filled) << c.text;
}

TEST(FillTemplate, EmptyReplacementRemovesTheTag) {
  EXPECT_EQ(fill_template("a<#Unknown>b", [](auto, auto) { return std::string(); }), "ab");
}

TEST(FillTemplate, HandlerSeesNameCaseAsWritten) {
  std::vector<std::string> seen;
  fill_template("<#benutzer><#BENUTZER>", [&](std::string_view name, auto) {
    seen.emplace_back(name);
    return std::string();
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"benutzer", "BENUTZER"}));
}

class PageProducerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder_ / "Formulare");
    // The unnamed stream closes at the end of this statement, so the content is on disk before the
    // test reads it. Binary mode keeps the "\r\n" that the test expects back.
    std::ofstream(folder_ / "Formulare" / "KUNDE.HTM", std::ios::binary) << "File <#Benutzer>\r\n";
  }
  // Must stand before folder_, which is initialised from its path.
  tessaro_test::TemporaryFolder temporary_{"producer_test"};
  std::filesystem::path folder_ = temporary_.path();
};

TEST_F(PageProducerTest, BuiltInUntilAFileIsSet) {
  PageProducer producer("Built-in <#Benutzer>", show);
  EXPECT_EQ(producer.content(), "Built-in [Benutzer|]");
  // Differs from the name on disk in case and separator, and must still find KUNDE.HTM.
  producer.set_template_file(folder_.string() + "\\formulare\\Kunde.htm");
  EXPECT_EQ(producer.content(), "File [Benutzer|]\r\n");
}

TEST_F(PageProducerTest, WithoutTemplatePageIsEmpty) { EXPECT_EQ(PageProducer("", show).content(), ""); }

TEST_F(PageProducerTest, MissingFileFailsWithFileError) {
  PageProducer producer("Built-in", show);
  // The first name does not exist; the second is an existing folder, which must fail in the same
  // way.
  for (std::string name : {folder_.string() + "/formulare/neuertermin.htm", folder_.string() + "/formulare"}) {
    producer.set_template_file(name);
    try {
      producer.content();
      ADD_FAILURE() << "no error for " << name;
    } catch (const FileError& error) {
      EXPECT_STREQ(error.class_name(), "EFOpenError");
      // The message must show the name as it was set, so that it can be found in the configuration
      // of the caller.
      EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace tessaro::agendo::web
