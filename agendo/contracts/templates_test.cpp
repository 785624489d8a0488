// The installed contract pages: the tags they need, in the order the tags rely on.
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace {

std::string template_text(const std::string& name) {
  std::ifstream in(std::string(TESSARO_SOURCE_DIR) + "/site/scripts/formulare/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ContractTemplates, CustomerRowComesFirstAndTheCommandsArePresent) {
  struct Case {
    const char* file;
    const char* list_tag;
    std::vector<const char*> buttons;
  };
  const Case kCases[] = {
      {"Vertraege.htm", "<#Vertliste>", {"Neuer Vertrag", "Dokumente", "Termine"}},
      {"Vertrag.htm", "<#Vertdetails>", {"Vertrag speichern", "Vertrag laden", "Verträge"}},
  };
  for (const Case& c : kCases) {
    const std::string html = template_text(c.file);
    ASSERT_FALSE(html.empty()) << c.file;
    EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos) << c.file;
    EXPECT_NE(html.find("action=\"/scripts/agendo.exe/tessaro\""), std::string::npos) << c.file;
    const auto customer = html.find("<#Kundendaten>");
    ASSERT_NE(customer, std::string::npos) << c.file;
    EXPECT_LT(customer, html.find(c.list_tag)) << c.file;
    for (const char* button : c.buttons)
      EXPECT_NE(html.find(std::string("name=\"Anfrage\" value=\"") + button + "\""), std::string::npos)
          << c.file << " " << button;
  }
}

// The select boxes call sparte_aktualisiern(), which the installation's script file defines.
TEST(ContractTemplates, ChangedCompanyReloadsTheForm) {
  const std::string html = template_text("Vertrag.htm");
  EXPECT_NE(html.find("<script src=\"/tessaro.js\"></script>"), std::string::npos);
  EXPECT_NE(html.find("<input type=\"hidden\" name=\"Anfrage1\" value=\"\""), std::string::npos);
  std::ifstream in(std::string(TESSARO_SOURCE_DIR) + "/site/htdocs/tessaro.js", std::ios::binary);
  const std::string script{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(script.find("window.sparte_aktualisiern = function ()"), std::string::npos);
  EXPECT_NE(script.find("form.elements.Anfrage1.value = \"Vertrag laden\""), std::string::npos);
}

}  // namespace
