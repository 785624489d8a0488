// The login of the main action, the login page's messages, the access log and the request
// fields that end a request before the login.
#include <gtest/gtest.h>

#include "agendo/module/access_log.h"
#include "agendo/module/module_test_support.h"
#include "agendo/module/session_token.h"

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
      // A password sent is never shown again.
      {"/tessaro", {{"Password", "geheim"}}, std::string("LOGIN [DEMO|] ") + kWrongLogin},
      {"/tessaro", {{"Benutzer", "Meier"}, {"Password", "geheim"}}, std::string("LOGIN [Meier|] ") + kWrongLogin},
      {"/tessaro", {{"Benutzer", "meier"}, {"Password", "falsch"}}, std::string("LOGIN [meier|] ") + kWrongLogin},
      {"/tessaro", {{"Benutzer", "meier"}, {"Password", ""}}, std::string("LOGIN [meier|GAST] ") + kWrongLogin},
      {"/tessaro", {{"benutzer", "meier"}, {"PASSWORD", "geheim"}}, "PLAN meier"},
      {"/tessaro", {{"Benutzer", "meier"}, {"Password", "anders"}}, "PLAN meier"},  // second meier
      // The root action never checks the login (nor shows the password).
      {"/root", {{"Benutzer", "meier"}, {"Password", "geheim"}}, std::string("LOGIN [meier|] ") + kWrongLogin},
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
            "LOGIN [a|] Benutzername oder Paßwort nicht korrekt. Verwenden Sie zu Testzwecken Gast&lt;1&gt; / "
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

// Every character a viewer may take as a line end or a control sequence becomes a blank: C0,
// DEL, C1 (U+0085 next line, U+009B control sequence introducer), U+2028, U+2029; a stray byte
// that is no UTF-8 becomes U+FFFD; each value is cut to a bounded length.
TEST(AccessLogLine, ControlAndLineSeparatingCharactersAndLength) {
  struct Case {
    std::string value;
    std::string logged;
  };
  const Case kCases[] = {
      {"a\r\nb\x1f\x7f", "a  b  "},
      {"x\u0085y\u009b2J\u0080", "x y 2J "},
      {"zeile\u2028neu\u2029absatz", "zeile neu absatz"},
      {"M\xfcller\x9b", "M\uFFFDller\uFFFD"},
      {"Müller € 😀 \u00a0", "Müller € 😀 \u00a0"},  // everything else stays as sent
      {std::string(300, 'x'), std::string(kMostLoggedValueBytes, 'x') + "…"},
      {std::string(kMostLoggedValueBytes - 1, 'x') + "ä", std::string(kMostLoggedValueBytes - 1, 'x') + "…"},
  };
  for (const Case& c : kCases) EXPECT_EQ(neutralized(c.value), c.logged) << c.value;
}

// A failed login with a user name of 900 KB writes a short line.
TEST_F(LoginTest, AHugeUserNameWritesAShortLine) {
  auto huge = request("/tessaro", {{"Benutzer", std::string(900 * 1024, 'A')}, {"Password", "x"}});
  huge.remote_host = std::string(100000, 'h');
  huge.from = std::string(100000, 'f');
  serve(huge);
  EXPECT_LT(log().size(), 4 * kMostLoggedValueBytes);
  EXPECT_TRUE(log().ends_with("\r\n"));
}

// Password guessing: after five wrong passwords of a user from one address, that user's further
// attempts from there are refused for a minute with the wrong-login page, even with the right
// password, and each refusal is logged. The right password from another address logs in at once;
// after the minute it logs in again and starts the count afresh.
TEST_F(LoginTest, GuessingIsRefusedForThatUserFromThatAddress) {
  options().unix_time = 1'800'000'000;
  const std::string wrong_page = std::string("LOGIN [meier|] ") + kWrongLogin;
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(serve("/tessaro", {{"Benutzer", "meier"}, {"Password", "falsch"}}).content(), wrong_page);
  EXPECT_EQ(serve("/tessaro", login({{"Anfrage", "Kunden"}})).content(), std::string("LOGIN [meier|] ") + kWrongLogin);
  EXPECT_EQ(serve("/aendern", login()).content(), std::string("LOGIN [meier|] ") + kWrongLogin);
  EXPECT_EQ(serve("/neuertermin", login()).content(), std::string("LOGIN [meier|] ") + kWrongLogin);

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
  EXPECT_EQ(serve("/tessaro", login()).content(), std::string("LOGIN [meier|] ") + kWrongLogin);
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

// After the login the pages carry a session token in the field "Password"; posted back, it logs
// the user in again, and the password itself is never in a page.
TEST_F(LoginTest, TheSessionTokenTakesThePasswordsPlace) {
  write("formulare/Termine.htm", "PLAN <#Benutzer>|<#Password>");
  options().unix_time = 1'800'000'000;
  const std::string page = serve("/tessaro", login()).content();
  EXPECT_EQ(page, "PLAN meier|" + token());
  EXPECT_EQ(page.find("geheim"), std::string::npos);
  // The token logs in, and the pages go on carrying it (a working day from the login).
  const std::string session = token();
  options().unix_time += 3600;
  EXPECT_EQ(serve("/tessaro", {{"Benutzer", "meier"}, {"Password", session}}).content(), "PLAN meier|" + session);
  // Each of the two employees named meier gets in with his own session.
  web::Response response;
  EXPECT_EQ(
      run("/tessaro", {{"Benutzer", "meier"}, {"Password", token("meier", "anders")}}, response).state().EmployeeNumber,
      9);
  EXPECT_EQ(log().find("geheim"), std::string::npos);
}

TEST_F(LoginTest, ForgedExpiredOrOldPasswordTokensAreWrongLogins) {
  write("formulare/Termine.htm", "PLAN <#Benutzer>|<#Password>");
  options().unix_time = 1'800'000'000;
  serve("/tessaro", login());  // makes the key
  const std::string good = token();
  std::string forged = good;
  forged.back() = forged.back() == '0' ? '1' : '0';
  const SessionKey other_key{1, 2, 3};
  const std::string wrong_page = std::string("LOGIN [meier|] ") + kWrongLogin;
  // Expired (from another address: the attempts below all count at one moment).
  auto later = request("/tessaro", {{"Benutzer", "meier"}, {"Password", good}});
  later.remote_addr = "10.7.7.7";
  options().unix_time += kSessionSeconds;
  EXPECT_EQ(serve(later).content(), wrong_page);
  options().unix_time -= kSessionSeconds;

  const std::string kTokens[] = {
      forged, make_session_token(other_key, "meier", "geheim", options().unix_time),    // another installation's
      token("schulz", "pw8"),                                                           // another user's
      "S1." + std::to_string(std::stoll(good.substr(3, 10)) + 3600) + good.substr(13),  // lengthened
  };
  for (const std::string& sent : kTokens)
    EXPECT_EQ(serve("/tessaro", {{"Benutzer", "meier"}, {"Password", sent}}).content(), wrong_page) << sent;
  // Made before the password changed.
  tables().employees({{{"Nummer", "7"}, {"Name", "meier"}, {"Pass", "neu"}, {"Prio", "5"}}});
  EXPECT_EQ(serve("/tessaro", {{"Benutzer", "meier"}, {"Password", good}}).content(), wrong_page);
  // Each token this installation did not sign for meier was a failed login for the guard; the
  // one made before the password changed was signed here, so it is no guess and not counted. One
  // wrong password more makes five: then even the right password is refused.
  EXPECT_EQ(serve("/tessaro", {{"Benutzer", "meier"}, {"Password", "falsch"}}).content(), wrong_page);
  EXPECT_EQ(log().find(" GESPERRT "), std::string::npos) << log();
  EXPECT_EQ(serve("/tessaro", {{"Benutzer", "meier"}, {"Password", "neu"}}).content(), wrong_page);
  EXPECT_NE(log().find(" GESPERRT "), std::string::npos) << log();
}

// A login whose check fails with an error (the employee table missing, locked or damaged) is the
// error answer, never a wrong password, and does not count for the guard; the page names no
// path of the server (the error log has them).
TEST_F(LoginTest, ErrorsWhileCheckingAreNoGuessesAndShowNoPath) {
  options().unix_time = 1'800'000'000;
  options().settings.DataFolder = "/srv/secret-office/";
  for (int i = 0; i < 8; ++i) {
    const web::Response response = serve("/tessaro", login());
    EXPECT_EQ(response.status(), 500);
    EXPECT_NE(response.content().find("EDatabaseError"), std::string::npos) << response.content();
    EXPECT_EQ(response.content().find("secret-office"), std::string::npos) << response.content();
    EXPECT_EQ(response.reason().find("secret-office"), std::string::npos) << response.reason();
  }
  options().settings.DataFolder = "/office/";
  EXPECT_EQ(serve("/tessaro", login()).content(), "PLAN meier");
}

// When the guard cannot count an attempt, the attempt is refused, the right password too.
TEST_F(LoginTest, AGuardThatCannotCountRefusesTheLogin) {
  fs::create_directories(work() / "state");
  options().state_folder = (work() / "state").string();
  serve("/tessaro", login());  // the key exists now
  fs::remove(work() / "state" / "Tessaro.guard");
  fs::create_directory(work() / "state" / "Tessaro.guard");
  const std::size_t logged_before = log().size();
  const web::Response response = serve("/tessaro", login());
  EXPECT_EQ(response.status(), 503);
  EXPECT_EQ(response.content(),
            "LOGIN [meier|] Die Anmeldung ist zurzeit nicht möglich, weil der Schutz gegen das Erraten von "
            "Passwörtern nicht arbeiten kann. Bitte benachrichtigen Sie den Administrator.<BR>");
  EXPECT_EQ(serve("/aendern", login()).status(), 503);
  EXPECT_EQ(log().find("KORREKT", logged_before), std::string::npos);
}

// The guard and the signing key live in the state folder, the access log in the log folder; none
// of them in the program's folder.
TEST_F(LoginTest, StateAndLogFolders) {
  fs::create_directories(work() / "state");
  fs::create_directories(work() / "logs");
  options().state_folder = (work() / "state").string();
  options().logs_folder = (work() / "logs").string() + "/";
  EXPECT_EQ(serve("/tessaro", login()).content(), "PLAN meier");
  EXPECT_TRUE(fs::is_regular_file(work() / "state" / "Tessaro.guard"));
  EXPECT_TRUE(fs::is_regular_file(work() / "state" / kSessionKeyFile));
  EXPECT_TRUE(fs::is_regular_file(work() / "logs" / "Tessaro.log"));
  EXPECT_FALSE(has_log());
  EXPECT_FALSE(fs::exists(work() / "Tessaro.guard"));
  // Without a usable folder for the key nobody can log in; the page names no path.
  options().state_folder = (work() / "missing-state").string();
  const web::Response response = serve("/tessaro", login());
  EXPECT_EQ(response.status(), 500);
  EXPECT_EQ(response.content().find("missing-state"), std::string::npos) << response.content();
}

}  // namespace
}  // namespace tessaro::agendo::test
