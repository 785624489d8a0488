// The installed documents page: the tags it needs, in the order the tags rely on.
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace {

TEST(DocumentTemplate, CustomerRowComesBeforeTheDocumentList) {
  std::ifstream in(std::string(TESSARO_SOURCE_DIR) + "/site/scripts/formulare/dokumente.htm", std::ios::binary);
  const std::string html{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(html.empty());
  EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(html.find("action=\"/scripts/agendo.exe/tessaro\""), std::string::npos);
  const auto customer = html.find("<#Kundendaten>");
  ASSERT_NE(customer, std::string::npos);
  EXPECT_LT(customer, html.find("<#Dokliste>"));
  EXPECT_NE(html.find("name=\"Anfrage\" value=\"Verträge\""), std::string::npos);
}

}  // namespace
