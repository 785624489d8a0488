// The "/aendern" and "/neuertermin" actions: their own login, the save hand-over, the answer.
#include <gtest/gtest.h>

#include "agendo/module/module_test_support.h"

namespace tessaro::agendo::test {
namespace {

// Starts each test with one address, number 4, and no appointments or journal entries. The marker
// templates print their own name and the current number, so one string comparison shows both which
// page was chosen and for whom.
class SaveActionsTest : public ::testing::Test, public ModuleTest {
 protected:
  SaveActionsTest() {
    write_marker_templates();
    write("formulare/login.htm", "LOGIN <#LoginFehler>");
    tables().appointments({});
    tables().addresses({{{"LftNr", "4"}, {"Name", "Muster"}, {"Aktiv", "True"}}});
    tables().journal({});
  }
};

// Covers the posts that store nothing, from a missing login to the fallback numbers.
TEST_F(SaveActionsTest, AddressActionAnswers) {
  struct Case {
    Fields fields;
    std::string page;
  };
  // The wrong password is posted with an existing number, 4, and still gets only the login page.
  // LftNr 0 gives way to AlteLftNr 9, and a login with neither number ends on the appointments
  // page with 0.
  const Case kCases[] = {
      {{}, "LOGIN Sie müssen einen Benutzernamen und ein Paßwort eingeben!!!<br>"},
      {{{"Benutzer", "meier"}, {"Password", "x"}, {"LftNr", "4"}},
       "LOGIN Benutzername oder Paßwort nicht korrekt. Verwenden Sie zu Testzwecken DEMO / GAST.<BR>"},
      {login({{"LftNr", "4"}, {"Anfrage", "Abbrechen"}}), "PAGE Kunde LftNr=4"},
      {login({{"LftNr", "0"}, {"AlteLftNr", "9"}}), "PAGE Kunde LftNr=9"},
      {login(), "PAGE Termine LftNr=0"},
  };
  for (const Case& c : kCases) EXPECT_EQ(serve("/aendern", c.fields).content(), c.page) << c.page;
  EXPECT_FALSE(has_log());  // this action logs nothing

  // The module is kept here, so that values the page does not print can be checked.
  web::Response response;
  const RequestState& state = run("/aendern", login({{"AlteLftNr", "9"}}), response).state();
  EXPECT_EQ(state.SelectedFrom, 9);
  EXPECT_EQ(state.SelectedTo, 9);
  // 100, 200 and 5 belong to employee 7. The second record named meier has 300, 400 and 4, so
  // these values also show that the password picked the right record.
  EXPECT_EQ(state.CustomerFrom, 100);
  EXPECT_EQ(state.CustomerTo, 200);
  EXPECT_EQ(state.EmployeePrio, 5);
}

// Each of the first two posts lacks one condition: one has no Name, the other a different Anfrage.
// The row count must therefore stay at the fixture's 1.
TEST_F(SaveActionsTest, AddressActionSavesOnlyWithSpeichernAndName) {
  serve("/aendern", login({{"Anfrage", "Speichern"}, {"LftNr", "0"}}));
  serve("/aendern", login({{"Anfrage", "Anders"}, {"Name", "Neu"}}));
  EXPECT_EQ(tables().rows_of("/office/", "Adressen.db").size(), 1u);
  // With both conditions met, LftNr 0 adds a record. It gets 5, next after the fixture's 4, and
  // the page shows that new number instead of the posted 0.
  EXPECT_EQ(serve("/aendern", login({{"Anfrage", "Speichern"}, {"Name", "Neu"}, {"LftNr", "0"}})).content(),
            "PAGE Kunde LftNr=5");
  EXPECT_EQ(tables().rows_of("/office/", "Adressen.db").size(), 2u);
}

TEST_F(SaveActionsTest, AddressActionErrors) {
  // Either number field alone is enough to end the request with the error answer, although the
  // login is correct.
  EXPECT_EQ(serve("/aendern", login({{"LftNr", "x"}})).status(), 500);
  EXPECT_EQ(serve("/aendern", login({{"AlteLftNr", "x"}})).status(), 500);
  // Takes away a template the fixture wrote, so that a valid request for customer 4 fails only
  // when its page is to be rendered.
  std::filesystem::remove(work() / "formulare" / "Kunde.htm");
  const web::Response response = serve("/aendern", login({{"LftNr", "4"}}));
  EXPECT_EQ(response.status(), 500);
  EXPECT_NE(response.content().find("EFOpenError"), std::string::npos);
}

// Runs four posts against one table in turn: wrong password, other button, save, and the same save
// again. The order matters, as the row counts build on each other.
TEST_F(SaveActionsTest, NewAppointmentAction) {
  const Fields appointment = {{"Anfrage", "Speichern"}, {"Datum", "15.12.2026"}, {"Zeit", "09:00"},
                              {"Zeitbis", "10:00"},     {"KundenNr", "4"},       {"Termin", "Beratung"}};
  // Differs from the post stored further down only in its password, so the empty table afterwards
  // is due to the login alone.
  Fields wrong = appointment;
  wrong.insert(wrong.end(), {{"Benutzer", "meier"}, {"Password", "x"}});
  EXPECT_EQ(serve("/neuertermin", wrong).content(),
            "LOGIN Benutzername oder Paßwort nicht korrekt. Verwenden Sie zu Testzwecken DEMO / GAST.<BR>");
  EXPECT_TRUE(tables().rows_of("/office/", "Termin.db").empty());

  // The login is correct here, but Anfrage is not "Speichern": the number 4 is passed through to
  // the page and nothing is stored.
  EXPECT_EQ(serve("/neuertermin", login({{"Anfrage", "Zurück"}, {"LftNr", "4"}})).content(), "PAGE Termine LftNr=4");
  EXPECT_TRUE(tables().rows_of("/office/", "Termin.db").empty());

  EXPECT_EQ(serve("/neuertermin", login(appointment)).content(), "PAGE Termine LftNr=0");
  const auto rows = tables().rows_of("/office/", "Termin.db");
  ASSERT_EQ(rows.size(), 1u);
  // The form posts no employee; 7 is the number of the meier record that logged in.
  EXPECT_EQ(rows[0].at("Mitarbeiter"), "7");
  EXPECT_EQ(rows[0].at("Termin"), "Beratung");

  // The same appointment again (a double tap, a reload): stored once, answered as the first.
  const web::Response again = serve("/neuertermin", login(appointment));
  EXPECT_EQ(again.status(), 200);
  EXPECT_EQ(again.content(), "PAGE Termine LftNr=0");
  // The status and page above would look the same if a second row had been added, so the count is
  // what proves the single storing.
  EXPECT_EQ(tables().rows_of("/office/", "Termin.db").size(), 1u);
  EXPECT_FALSE(has_log());
}

// The save request without credentials gets the login page as a normal answer, while an unreadable
// number with correct credentials is an error.
TEST_F(SaveActionsTest, NewAppointmentActionWithoutLoginFields) {
  EXPECT_EQ(serve("/neuertermin", {{"Anfrage", "Speichern"}}).content(),
            "LOGIN Sie müssen einen Benutzernamen und ein Paßwort eingeben!!!<br>");
  EXPECT_EQ(serve("/neuertermin", login({{"LftNr", "abc"}})).status(), 500);
}

// A refused save answers 422 with its form again: the notice naming each refused field, and
// every input with what was posted. Nothing is stored.
TEST_F(SaveActionsTest, RefusedSavesShowTheirFormAgainWithTheTypedValues) {
  // Replaces the marker template by one with the form's placeholders. The bars between them let
  // one search check several neighbouring values together.
  write("formulare/adresseingabe.htm",
        "ADDRESS <#Fehlermeldung>|N=<#Name>|V=<#Vorname>|S=<#Stadt>|L=<#LftNr>|<#AnredeBox>|K=<#Kunde>");
  // Holds two faults at once, an emoji in Vorname and 31 characters in Stadt where 30 are allowed,
  // to show that the notice lists both. The ampersand in Name tests only the escaping.
  const web::Response address = serve("/aendern", login({{"Anfrage", "Speichern"},
                                                         {"LftNr", "0"},
                                                         {"Name", "Kim & Co"},
                                                         {"Vorname", "Sun 😀"},
                                                         {"Stadt", std::string(31, 's')},
                                                         {"Anrede", "Frau"},
                                                         {"Kunde", "ON"}}));
  EXPECT_EQ(address.status(), 422);
  const std::string page = address.content();
  EXPECT_NE(page.find("Nichts wurde gespeichert."), std::string::npos) << page;
  EXPECT_NE(page.find("<li>„Vorname“ enthält das Zeichen „😀“"), std::string::npos) << page;
  EXPECT_NE(page.find("<li>„Ort“ ist zu lang: 31 Zeichen, erlaubt sind höchstens 30.</li>"), std::string::npos) << page;
  // The refused values come back unshortened, the ampersand as &amp;, and the number is still the
  // posted 0.
  EXPECT_NE(page.find("|N=Kim &amp; Co|V=Sun 😀|S=" + std::string(31, 's') + "|L=0|"), std::string::npos) << page;
  EXPECT_NE(page.find("<option value=\"Frau\" selected>"), std::string::npos) << page;
  EXPECT_NE(page.find("K=\"ON\" checked"), std::string::npos) << page;
  // The one row is the fixture's own address.
  EXPECT_EQ(tables().rows_of("/office/", "Adressen.db").size(), 1u);
  EXPECT_TRUE(tables().rows_of("/office/", "Webline.db").empty());

  write("formulare/neuertermin.htm",
        "APPOINTMENT <#Fehlermeldung>|D=<#Datum>|Z=<#Zeit>|B=<#ZeitBis>|K=<#KundenNr>|T=<#Termin>|A=<#AlarmON>");
  // Only the telephone sign is refused. The short forms "15.12." and "9:5" are there to show that
  // the form repeats them as typed and not in a normalised form.
  const web::Response appointment = serve("/neuertermin", login({{"Anfrage", "Speichern"},
                                                                 {"Datum", "15.12."},
                                                                 {"Zeit", "9:5"},
                                                                 {"Zeitbis", "10:00"},
                                                                 {"KundenNr", "4"},
                                                                 {"Termin", "Anruf ☎ \"dringend\""},
                                                                 {"AlarmON", "ON"}}));
  EXPECT_EQ(appointment.status(), 422);
  EXPECT_NE(appointment.content().find("|D=15.12.|Z=9:5|B=10:00|K=4|T=Anruf ☎ &quot;dringend&quot;|A=checked"),
            std::string::npos)
      << appointment.content();
  EXPECT_NE(appointment.content().find("„Termin“ enthält das Zeichen „☎“"), std::string::npos);
  EXPECT_TRUE(tables().rows_of("/office/", "Termin.db").empty());
}

}  // namespace
}  // namespace tessaro::agendo::test
