// The tag handlers' own and common tags, and the escaping of request values in pages.
#include <gtest/gtest.h>

#include "agendo/module/module_test_support.h"

namespace tessaro::agendo::test {
namespace {

// Starts every test with no appointments and a single address, number 4, named Muster. The tests
// write the templates they need themselves, so each expected page shows only the tags under test.
class TagsTest : public ::testing::Test, public ModuleTest {
 protected:
  TagsTest() {
    tables().appointments({});
    tables().addresses({{{"LftNr", "4"}, {"Name", "Muster"}, {"Land", "CH"}}});
  }
};

TEST_F(TagsTest, NewAppointmentFormTags) {
  // The last three fields are expected empty: the script path is empty in these requests, and the
  // form's handler knows neither "TerminBeginn" nor "x".
  write("formulare/neuertermin.htm",
        "<#Benutzer>|<#Password>|<#Datum>|<#Zeit>|<#ZeitBis>|<#LftNr>|<#AlteLftNr>|<#ScriptName>|<#TerminBeginn>|<#x>");
  struct Case {
    DateTime now;
    std::string page;
  };
  // The end time wraps past midnight while the date stays: 23:59 on 31 December gives 00:59 with
  // the date still 31.12.2026.
  const Case kCases[] = {
      {at(2026, 12, 14, 10, 0), "meier|TOKEN|14.12.2026|10:00|11:00|4|4|||"},
      {at(2026, 12, 14, 23, 30), "meier|TOKEN|14.12.2026|23:30|00:30|4|4|||"},
      {at(2026, 12, 31, 23, 59), "meier|TOKEN|31.12.2026|23:59|00:59|4|4|||"},
  };
  for (const Case& c : kCases) {
    options().now = c.now;
    const std::string page = serve("/tessaro", login({{"Anfrage", "Neuer Termin"}, {"LftNr", "4"}})).content();
    // The password field carries the session, never the password.
    std::string expected = c.page;
    // The token contains its expiry and so changes with the clock. It is therefore worked out for
    // each case after now is set, and a placeholder holds its place in the table.
    expected.replace(expected.find("TOKEN"), 5, token());
    EXPECT_EQ(page, expected);
  }
}

// From the plan (no address) the form offers no address number: an appointment needs one, and 0
// names none.
TEST_F(TagsTest, NewAppointmentFormOffersTheAddressNumberOnlyForAnAddress) {
  write("formulare/neuertermin.htm", "K=<#KundenNr>|L=<#LftNr>");
  // The same request with and without an address: number 4 fills both tags, number 0 leaves
  // KundenNr empty but still prints in LftNr.
  EXPECT_EQ(serve("/tessaro", login({{"Anfrage", "Neuer Termin"}, {"LftNr", "4"}})).content(), "K=4|L=4");
  EXPECT_EQ(serve("/tessaro", login({{"Anfrage", "Neuer Termin"}, {"LftNr", "0"}})).content(), "K=|L=0");
}

TEST_F(TagsTest, CommonTagsOfTheMainActionsPages) {
  write("formulare/Kunden.htm",
        "<#Benutzer>|<#ScriptName>|<#MODULENAME>|<#Datum>|<#Zeit>|<#NameFilter>|<#LftNr>|<#AlteLftNr>|<#LoginFehler>");
  // The posted AlteLftNr of 2 does not appear, since the customer page answers both number tags
  // with the current number 4. MODULENAME and LoginFehler belong to the login page and come out
  // empty here.
  EXPECT_EQ(serve("/tessaro", login({{"Anfrage", "Kunden"}, {"LftNr", "4"}, {"AlteLftNr", "2"}, {"NameFilter", "Mu"}}))
                .content(),
            "meier|||Montag 14-Dez-26|10:00|Mu|4|4|");
}

TEST_F(TagsTest, AddressFormTags) {
  write("formulare/adresseingabe.htm", "<#Benutzer>|<#LftNr>|<#AlteLftNr>|<#Name>|<#Datum>");
  // Without a current number the old one, 2, is kept for the form, the new number is 0 and the
  // name is empty.
  EXPECT_EQ(serve("/tessaro", login({{"Anfrage", "Neue Adresse"}, {"AlteLftNr", "2"}})).content(), "meier|0|2||");
  // With number 4 the old number is no longer used, and the name comes from the stored address.
  // "Datum" is no tag of this form and stays empty.
  EXPECT_EQ(serve("/tessaro", login({{"Anfrage", "Neue Adresse"}, {"LftNr", "4"}, {"AlteLftNr", "2"}})).content(),
            "meier|4|4|Muster|");
}

TEST_F(TagsTest, RequestValuesAreEscaped) {
  // Holds each of the five characters that must be escaped in an attribute. An employee with
  // exactly this name is stored, so the login succeeds and the name comes back in a full page.
  const std::string evil = "\"><i>'&";
  tables().employees({{{"Nummer", "1"}, {"Name", evil}, {"Pass", "a b\"c"}, {"Prio", "1"}}});
  write("formulare/Termine.htm", "<input value=\"<#Benutzer>\"><input value=\"<#Password>\"> <#NameFilter>");
  const std::string page =
      serve("/tessaro", {{"Benutzer", evil}, {"Password", "a b\"c"}, {"NameFilter", "<b>&"}}).content();
  EXPECT_EQ(page, "<input value=\"&quot;&gt;&lt;i&gt;&#39;&amp;\"><input value=\"" + token(evil, "a b\"c") +
                      "\"> &lt;b&gt;&amp;");
  write("formulare/login.htm", "<#Benutzer>");
  // Nobody is logged in on this page, yet the name that was sent is shown again and has to be
  // escaped all the same.
  EXPECT_EQ(serve("/root", {{"Benutzer", "<i>"}}).content(), "&lt;i&gt;");
  options().settings.MakerUrl = "javascript:alert(1)";
  write("formulare/login.htm", "<#Version>");
  // Checks only that no anchor is produced; the address itself may still stand in the page as
  // text.
  EXPECT_EQ(serve("/root", {}).content().find("<a "), std::string::npos);
}

// The note after a save names what was stored; the day and time of an appointment as posted
// (escaped) find it in the plan. A page without a save has none.
TEST_F(TagsTest, SavedNoteAfterASave) {
  tables().journal({});
  // The prefixes T: and K: show which page answered: after saving, /neuertermin leads to the plan
  // and /aendern to the customer page.
  write("formulare/Termine.htm", "T:<#Gespeichert>");
  write("formulare/Kunde.htm", "K:<#Gespeichert>");
  struct Case {
    const char* path;
    Fields fields;
    std::string page;
  };
  // The address's note names no field from the form, so the posted "<i>" does not show up in it.
  // The last three cases save nothing: a cancelled form and two plain views must leave the tag
  // empty.
  const Case kCases[] = {
      {"/neuertermin",
       {{"Anfrage", "Speichern"}, {"Datum", "15.12.2026"}, {"Zeit", "09:00"}, {"KundenNr", "4"}},
       "T:<p class=\"saved\" role=\"status\" data-datum=\"15.12.2026\" data-zeit=\"09:00\">Termin gespeichert: "
       "15.12.2026, 09:00 Uhr.</p>"},
      {"/aendern",
       {{"Anfrage", "Speichern"}, {"LftNr", "4"}, {"KundenNr", "0"}, {"Name", "Muster <i>"}},
       "K:<p class=\"saved\" role=\"status\">Adresse gespeichert.</p>"},
      {"/aendern", {{"Anfrage", "Abbrechen"}, {"LftNr", "4"}, {"Name", "Muster"}}, "K:"},
      {"/neuertermin", {{"Anfrage", "Termine"}}, "T:"},
      {"/tessaro", {{"Anfrage", "Termine"}}, "T:"},
  };
  for (const Case& c : kCases) EXPECT_EQ(serve(c.path, login(c.fields)).content(), c.page) << c.path;
}

TEST_F(TagsTest, VersionBannerLinksTheMaker) {
  write("formulare/login.htm", "<#Version>");
  // An https address passes the scheme check, so it appears twice, as the link's target and as its
  // text.
  options().settings.MakerUrl = "https://maker.example/";
  EXPECT_EQ(serve("/root", {}).content(),
            "Tessaro Online &ndash; <a href=\"https://maker.example/\">https://maker.example/</a>");
}

}  // namespace
}  // namespace tessaro::agendo::test
