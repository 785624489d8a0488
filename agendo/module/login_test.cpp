// The login of the main action, the login page's messages, the access log and the request
// fields that end a request before the login.
#include <gtest/gtest.h>

#include "agendo/module/access_log.h"
#include "agendo/module/module_test_support.h"

namespace tessaro::agendo::test {
namespace {

constexpr const char* kAskForLogin = "Sie müssen einen Benutzernamen und ein Paßwort eingeben!!!<br>";
constexpr const char* kWrongLogin =
    "Benutzername oder Paßwort nicht korrekt. Verwenden Sie zu Testzwecken DEMO / GAST.<BR>";

class LoginTest : public ::testing::Test, public ModuleTest {
 protected:
  LoginTest() {
    write("formulare/login.htm", "LOGIN [<#Benutzer>|<#Password>] <#LoginFehler>");
    write("formulare/Termine.htm", "PLAN <#Benutzer>");
  }
};

TEST_F(LoginTest, LoginPageMessages) {
  struct Case {
    const char* path;
    Fields fields;
    std::string page;
  };
  const Case kCases[] = {
      {"/tessaro", {}, std::string("LOGIN [DEMO|GAST] ") + kAskForLogin},
      {"/tessaro", {{"Benutzer", "meier"}}, std::string("LOGIN [meier|GAST] ") + kWrongLogin},
      {"/tessaro", {{"Password", "geheim"}}, std::string("LOGIN [DEMO|geheim] ") + kWrongLogin},
      {"/tessaro", {{"Benutzer", "Meier"}, {"Password", "geheim"}}, std::string("LOGIN [Meier|geheim] ") + kWrongLogin},
      {"/tessaro", {{"Benutzer", "meier"}, {"Password", "falsch"}}, std::string("LOGIN [meier|falsch] ") + kWrongLogin},
      {"/tessaro", {{"Benutzer", "meier"}, {"Password", ""}}, std::string("LOGIN [meier|GAST] ") + kWrongLogin},
      {"/tessaro", {{"benutzer", "meier"}, {"PASSWORD", "geheim"}}, "PLAN meier"},
      {"/tessaro", {{"Benutzer", "meier"}, {"Password", "anders"}}, "PLAN meier"},  // second meier
      // The root action never checks the login.
      {"/root", {{"Benutzer", "meier"}, {"Password", "geheim"}}, std::string("LOGIN [meier|geheim] ") + kWrongLogin},
      {"/root", {}, std::string("LOGIN [DEMO|GAST] ") + kAskForLogin},
      // After "Abmelden" the fields are empty again.
      {"/tessaro", login({{"Anfrage", "Abmelden"}}), std::string("LOGIN [DEMO|GAST] ") + kAskForLogin},
  };
  for (const Case& c : kCases) EXPECT_EQ(serve(c.path, c.fields).content(), c.page) << c.page;
}

TEST_F(LoginTest, DemoAccountComesFromTheSettings) {
  options().settings.DemoUser = "Gast<1>";
  options().settings.DemoPassword = "x\"y";
  EXPECT_EQ(serve("/tessaro", {{"Benutzer", "a"}, {"Password", "b"}}).content(),
            "LOGIN [a|b] Benutzername oder Paßwort nicht korrekt. Verwenden Sie zu Testzwecken Gast&lt;1&gt; / "
            "x&quot;y.<BR>");
  EXPECT_EQ(serve("/tessaro", {}).content(), std::string("LOGIN [Gast&lt;1&gt;|x&quot;y] ") + kAskForLogin);
}

TEST_F(LoginTest, SecondEmployeeWithTheSameNameGetsHisOwnNumber) {
  web::Response response;
  TCustomerInfoModule& module = run("/tessaro", login(), response);
  EXPECT_TRUE(module.state().LoggedIn);
  EXPECT_EQ(module.state().EmployeeNumber, 7);
  EXPECT_EQ(module.state().EmployeePrio, 5);
  TCustomerInfoModule& other = run("/tessaro", {{"Benutzer", "meier"}, {"Password", "anders"}}, response);
  EXPECT_EQ(other.state().EmployeeNumber, 9);
  EXPECT_EQ(other.tables().Table1.field_by_name("Nummer").as_integer(), 9);  // left on the employee
}

TEST_F(LoginTest, AccessLogLines) {
  serve("/tessaro", {});
  serve("/tessaro", {{"Benutzer", "meier"}, {"Password", "falsch"}});
  auto with_from = request("/tessaro", login({{"Anfrage", "Kunden"}, {"Anfrage1", "Termine"}}));
  with_from.from = "a@b.example";
  serve(with_from);
  serve("/tessaro", login());
  serve("/root", login());  // no line
  EXPECT_EQ(log(),
            "14.12.2026 10:00:00;;;127.0.0.1;client.local\r\n"
            "14.12.2026 10:00:00;meier;;127.0.0.1;client.local\r\n"
            "14.12.2026 10:00:00;meier; KORREKT ;Kunden;127.0.0.1;client.local\r\n"
            "14.12.2026 10:00:00;meier; KORREKT ;;127.0.0.1;client.local\r\n");
  EXPECT_EQ(log().find("geheim"), std::string::npos);
  EXPECT_EQ(log().find("falsch"), std::string::npos);
}

TEST_F(LoginTest, LoggedValuesCannotForgeLines) {
  auto forged = request("/tessaro", {{"Benutzer", "x\r\n01.01.2026 00:00:00;admin; KORREKT ;"}, {"Password", "p"}});
  forged.remote_host = "host\nnext";
  serve(forged);
  EXPECT_EQ(log(), "14.12.2026 10:00:00;x  01.01.2026 00:00:00;admin; KORREKT ;;;127.0.0.1;host next\r\n");
}

TEST(AccessLogLine, Formats) {
  const AccessLogValues values{at(2026, 12, 14, 16, 40), "meier", "Neue Adresse", "from", "10.0.0.1", "pc;1"};
  EXPECT_EQ(success_log_line(values), "14.12.2026 16:40:00;meier; KORREKT ;Neue Adresse;10.0.0.1;pc;1\r\n");
  EXPECT_EQ(failure_log_line(values), "14.12.2026 16:40:00;meier;from;10.0.0.1;pc;1\r\n");
  EXPECT_EQ(neutralized(std::string("a\tb\x7f"
                                    "c\x1b",
                                    6)),
            "a b c ");
}

// Password guessing: after five wrong passwords of a user from one address, that user's further
// attempts from there are refused for a minute with the wrong-login page, even with the right
// password, and each refusal is logged. The right password from another address logs in at once;
// after the minute it logs in again and starts the count afresh.
TEST_F(LoginTest, GuessingIsRefusedForThatUserFromThatAddress) {
  options().unix_time = 1'800'000'000;
  const std::string wrong_page = std::string("LOGIN [meier|falsch] ") + kWrongLogin;
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(serve("/tessaro", {{"Benutzer", "meier"}, {"Password", "falsch"}}).content(), wrong_page);
  EXPECT_EQ(serve("/tessaro", login({{"Anfrage", "Kunden"}})).content(),
            std::string("LOGIN [meier|geheim] ") + kWrongLogin);
  EXPECT_EQ(serve("/aendern", login()).content(), std::string("LOGIN [meier|geheim] ") + kWrongLogin);
  EXPECT_EQ(serve("/neuertermin", login()).content(), std::string("LOGIN [meier|geheim] ") + kWrongLogin);

  auto elsewhere = request("/tessaro", login());
  elsewhere.remote_addr = "10.1.2.3";
  EXPECT_EQ(serve(elsewhere).content(), "PLAN meier");
  EXPECT_EQ(serve("/tessaro", {{"Benutzer", "schulz"}, {"Password", "pw8"}}).content(), "PLAN schulz");

  const std::string log_text = log();
  EXPECT_NE(log_text.find("14.12.2026 10:00:00;meier; GESPERRT ;14.12.2026 10:01:00;127.0.0.1;client.local\r\n"
                          "14.12.2026 10:00:00;meier; GESPERRT ;14.12.2026 10:01:00;127.0.0.1;client.local\r\n"
                          "14.12.2026 10:00:00;meier; GESPERRT ;14.12.2026 10:01:00;127.0.0.1;client.local\r\n"
                          "14.12.2026 10:00:00;meier; KORREKT ;;10.1.2.3;client.local\r\n"),
            std::string::npos)
      << log_text;

  options().unix_time += 60;
  EXPECT_EQ(serve("/tessaro", login()).content(), "PLAN meier");
  for (int i = 0; i < 4; ++i) serve("/tessaro", {{"Benutzer", "meier"}, {"Password", "falsch"}});
  EXPECT_EQ(serve("/tessaro", login()).content(), "PLAN meier");
}

// The address and new-appointment actions count wrong passwords as the main action does.
TEST_F(LoginTest, EveryLoginCheckCountsWrongPasswords) {
  for (const char* path : {"/aendern", "/neuertermin", "/tessaro", "/aendern", "/neuertermin"})
    serve(path, {{"Benutzer", "meier"}, {"Password", "falsch"}});
  EXPECT_EQ(serve("/tessaro", login()).content(), std::string("LOGIN [meier|geheim] ") + kWrongLogin);
  EXPECT_EQ(log().find("KORREKT"), std::string::npos);
}

TEST_F(LoginTest, InvalidNumbersEndTheRequestWithoutLogLine) {
  struct Case {
    Fields fields;
    const char* message;
  };
  const Case kCases[] = {
      {login({{"LftNr", "abc"}}), "'abc' is not a valid integer value"},
      {{{"LftNr", "1x"}}, "'1x' is not a valid integer value"},
      {login({{"AlteLftNr", "9999999999"}}), "'9999999999' is not a valid integer value"},
      {login({{"Datum", "32.13.2026"}}), "'32.13.2026' is not a valid date"},
      {login({{"Zeit", "25:00"}}), "'25:00' is not a valid date and time"},
  };
  for (const Case& c : kCases) {
    const web::Response response = serve("/tessaro", c.fields);
    EXPECT_EQ(response.status(), 500) << c.message;
    EXPECT_EQ(response.reason(), c.message);
    EXPECT_NE(response.content().find("EConvertError"), std::string::npos);
  }
  EXPECT_FALSE(has_log());
}

TEST_F(LoginTest, EmptyFieldsAreAbsent) {
  web::Response response;
  const TCustomerInfoModule& module =
      run("/tessaro", login({{"LftNr", ""}, {"Datum", ""}, {"NameFilter", ""}}), response);
  EXPECT_EQ(module.state().CurrentLftNr, 0);
  EXPECT_EQ(module.state().NameFilterText, "");
  EXPECT_EQ(response.content(), "PLAN meier");
}

TEST_F(LoginTest, MissingEmployeeTableIsAnErrorWithoutLogLine) {
  options().settings.DataFolder = "/elsewhere/";
  const web::Response response = serve("/tessaro", login());
  EXPECT_EQ(response.status(), 500);
  EXPECT_NE(response.content().find("EDatabaseError"), std::string::npos) << response.content();
  EXPECT_FALSE(has_log());
}

}  // namespace
}  // namespace tessaro::agendo::test
