// Which action answers which path, the built-in login page, the redirect.
#include <gtest/gtest.h>

#include "agendo/module/module_test_support.h"

namespace tessaro::agendo::test {
namespace {

// Sends requests with different paths through the module and compares status, headers and body
// with fixed expectations. The access log serves as a second witness: the main action leaves a
// line for each request, while the root action and the redirect leave none. Template files and
// settings are put in place before the request that depends on them.
class DispatchTest : public ::testing::Test, public ModuleTest {};

TEST_F(DispatchTest, PathsReachingTheMainAction) {
  write_marker_templates();
  // An empty path, an unknown one and one behind the script's own prefix must all end in the main
  // action.
  for (std::string path : {"/Tessaro", "/TESSARO", "/tessaro", "/customerlist", "/dokument", "", "/unknown",
                           "/scripts/agendo.exe/tessaro"}) {
    const web::Response response = serve(path, login());
    EXPECT_EQ(response.status(), 200) << path;
    EXPECT_EQ(response.content(), "PAGE Termine LftNr=0") << path;
  }
  // One success line per request of the main action.
  std::size_t lines = 0;
  // Counts line ends, resuming one past the last match; the 8 below is the number of paths in the
  // list and must change with it.
  for (std::size_t at = log().find("\r\n"); at != std::string::npos; at = log().find("\r\n", at + 1)) ++lines;
  EXPECT_EQ(lines, 8u);
}

TEST_F(DispatchTest, RedirectGoesToTheMakersAddress) {
  options().settings.MakerUrl = "https://maker.example/home";
  for (std::string path : {"/redirect", "/REDIRECT"}) {
    const web::Response response = serve(path, login());
    EXPECT_EQ(response.status(), 302);
    EXPECT_EQ(response.header("Location"), "https://maker.example/home");
  }
  // Even with login fields sent, a redirect logs nothing.
  EXPECT_FALSE(has_log());
}

TEST_F(DispatchTest, BuiltInLoginPageByteForByte) {
  const web::Response response = serve("/root", {});
  EXPECT_EQ(response.status(), 200);
  EXPECT_EQ(response.content_type(), "text/html; charset=utf-8");
  // Line ends and trailing blanks count too, so reformatting this text breaks the test.
  EXPECT_EQ(response.content(),
            "<HTML>\r\n"
            "<TITLE>Termine - Online Demonatration </TITLE>\r\n"
            "<BODY>\r\n"
            "<H3>Tessaro Online-Termine</H3>\r\n"
            "\r\n"
            "<form method=\"POST\" action=\"/scripts/agendo.exe\">\r\n"
            "Benutzername: <input type=\"text\" name=\"Benutzer\" size=\"20\" value=\"DEMO\">&nbsp;&nbsp;&nbsp;\r\n"
            "Passwort:         <input type=\"password\" name=\"Password\" size=\"20\" value=\"GAST\">&nbsp;\r\n"
            "<BR>\r\n"
            "<p><input type=\"submit\" value=\"Termine\" name=\"Anfrage\"><input type=\"submit\" value=\"Kunden\" "
            "name=\"Anfrage\"><input type=\"submit\" value=\"Adressen\" name=\"Anfrage\"><input type=\"submit\" "
            "value=\"Neue Adresse\" name=\"Anfrage\"> <input type=\"reset\" value=\"Zurücksetzen\" name=\"B2\"></p>\r\n"
            "</form>\r\n"
            "</BODY>\r\n"
            "</HTML>\r\n"
            "\r\n"
            "\r\n"
            " \r\n"
            " \r\n");
  EXPECT_FALSE(has_log());  // the root action writes no log line
}

TEST_F(DispatchTest, LoginTemplateFilesOfSetUpAndRootAction) {
  write("FORMULARE/Login.HTM", "login.htm <#MODULENAME>|<#ScriptName>|<#Benutzer>");
  // The set-up's login template serves every login page; ScriptName is filled only by the root
  // action.
  EXPECT_EQ(serve("/root", {}).content(), "login.htm /scripts/agendo.exe|/scripts/agendo.exe|DEMO");
  // Without login fields the check ends as Missing, and the same Root producer answers with both
  // script tags empty.
  EXPECT_EQ(serve("/tessaro", {}).content(), "login.htm ||DEMO");
  // "termin.htm" beside the program takes precedence in the root action only.
  write("termin.htm", "termin.htm <#Benutzer>");
  // The root action stores the sent name before it renders, so "meier" replaces DEMO.
  EXPECT_EQ(serve("/root", {{"Benutzer", "meier"}}).content(), "termin.htm meier");
  // "termin.htm" still exists here, which shows that the main action ignores it.
  EXPECT_EQ(serve("/tessaro", {}).content(), "login.htm ||DEMO");
}

}  // namespace
}  // namespace tessaro::agendo::test
