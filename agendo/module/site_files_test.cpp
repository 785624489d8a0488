// The installation's page templates as the pages' Content-Security-Policy needs them: no script
// or style inside a page, only files of the installation's web server.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// The path comes from the build, so the tests read the templates in the source tree and not an
// installed copy.
const fs::path kSite = fs::path(TESSARO_SOURCE_DIR) / "site";

// Reads the bytes unchanged. A file that can't be opened gives an empty string, which then fails
// the search for the charset line.
std::string text_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SiteFiles, TemplatesCarryNoInlineScriptOrStyle) {
  // The lookahead stops at the tag's own ">", so <script> matches and <script src="/a.js"> does
  // not.
  const std::regex inline_script(R"(<script(?![^>]*\bsrc=)[^>]*>)", std::regex::icase);
  const std::regex style_element(R"(<style\b)", std::regex::icase);
  // The white space before the name keeps attributes such as data-style from matching; the handler
  // pattern below does the same for names starting with "on".
  const std::regex style_attribute(R"(<[^>]*\sstyle\s*=)", std::regex::icase);
  const std::regex event_handler(R"(<[^>]*\son[a-z]+\s*=)", std::regex::icase);
  const std::regex script_address(R"(javascript:)", std::regex::icase);
  // The delimiter "re" is needed because the pattern itself contains a parenthesis followed by a
  // quote, which would end a plain raw string.
  const std::regex script_file(R"re(<script src="([^"]*)")re");
  std::vector<fs::path> pages{kSite / "htdocs" / "index.htm"};
  for (const auto& entry : fs::directory_iterator(kSite / "scripts" / "formulare")) pages.push_back(entry.path());
  // Guards against a loop over too few pages, which would pass without having checked much.
  ASSERT_GE(pages.size(), 11u);
  for (const fs::path& page : pages) {
    const std::string html = text_of(page);
    const std::string name = page.filename().string();
    EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos) << name;
    EXPECT_FALSE(std::regex_search(html, inline_script)) << name;
    EXPECT_FALSE(std::regex_search(html, style_element)) << name;
    EXPECT_FALSE(std::regex_search(html, style_attribute)) << name;
    EXPECT_FALSE(std::regex_search(html, event_handler)) << name;
    EXPECT_FALSE(std::regex_search(html, script_address)) << name;
    // Each script must exist under htdocs. substr(1) drops the leading slash, since joining a path
    // with an absolute one would discard the site folder.
    for (std::sregex_iterator it(html.begin(), html.end(), script_file), end; it != end; ++it)
      EXPECT_TRUE(fs::is_regular_file(kSite / "htdocs" / (*it)[1].str().substr(1))) << name << ": " << (*it)[1];
  }
}

// The names and places of a plan's addresses come from the plan above them on the same page.
TEST(SiteFiles, PlacesOfThePlanFollowThePlan) {
  int pages_with_places = 0;
  for (const auto& entry : fs::directory_iterator(kSite / "scripts" / "formulare")) {
    const std::string html = text_of(entry.path());
    const auto places = html.find("<#Terminorte>");
    if (places == std::string::npos) continue;
    ++pages_with_places;
    // If the plan's tag is missing, find returns npos, the largest value, so the comparison fails
    // in that case too.
    EXPECT_LT(html.find("<#Terminplan>"), places) << entry.path().filename();
  }
  // Without this the test would pass when no template has the tag at all.
  EXPECT_GT(pages_with_places, 0);
}

}  // namespace
