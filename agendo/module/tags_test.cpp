// The tag handlers' own and common tags, and the escaping of request values in pages.
#include <gtest/gtest.h>

#include "agendo/module/module_test_support.h"

namespace tessaro::agendo::test {
namespace {

class TagsTest : public ::testing::Test, public ModuleTest {
 protected:
  TagsTest() {
    tables().appointments({});
    tables().addresses({{{"LftNr", "4"}, {"Name", "Muster"}, {"Land", "CH"}}});
  }
};

TEST_F(TagsTest, NewAppointmentFormTags) {
  write("formulare/neuertermin.htm",
        "<#Benutzer>|<#Password>|<#Datum>|<#Zeit>|<#ZeitBis>|<#LftNr>|<#AlteLftNr>|<#ScriptName>|<#TerminBeginn>|<#x>");
  struct Case {
    DateTime now;
    std::string page;
  };
  const Case kCases[] = {
      {at(2026, 12, 14, 10, 0), "meier|geheim|14.12.2026|10:00|11:00|4|4|||"},
      {at(2026, 12, 14, 23, 30), "meier|geheim|14.12.2026|23:30|00:30|4|4|||"},
      {at(2026, 12, 31, 23, 59), "meier|geheim|31.12.2026|23:59|00:59|4|4|||"},
  };
  for (const Case& c : kCases) {
    options().now = c.now;
    EXPECT_EQ(serve("/tessaro", login({{"Anfrage", "Neuer Termin"}, {"LftNr", "4"}})).content(), c.page);
  }
}

// From the plan (no address) the form offers no address number: an appointment needs one, and 0
// names none.
TEST_F(TagsTest, NewAppointmentFormOffersTheAddressNumberOnlyForAnAddress) {
  write("formulare/neuertermin.htm", "K=<#KundenNr>|L=<#LftNr>");
  EXPECT_EQ(serve("/tessaro", login({{"Anfrage", "Neuer Termin"}, {"LftNr", "4"}})).content(), "K=4|L=4");
  EXPECT_EQ(serve("/tessaro", login({{"Anfrage", "Neuer Termin"}, {"LftNr", "0"}})).content(), "K=|L=0");
}

TEST_F(TagsTest, CommonTagsOfTheMainActionsPages) {
  write("formulare/Kunden.htm",
        "<#Benutzer>|<#ScriptName>|<#MODULENAME>|<#Datum>|<#Zeit>|<#NameFilter>|<#LftNr>|<#AlteLftNr>|<#LoginFehler>");
  EXPECT_EQ(serve("/tessaro", login({{"Anfrage", "Kunden"}, {"LftNr", "4"}, {"AlteLftNr", "2"}, {"NameFilter", "Mu"}}))
                .content(),
            "meier|||Montag 14-Dez-26|10:00|Mu|4|4|");
}

TEST_F(TagsTest, AddressFormTags) {
  write("formulare/adresseingabe.htm", "<#Benutzer>|<#LftNr>|<#AlteLftNr>|<#Name>|<#Datum>");
  EXPECT_EQ(serve("/tessaro", login({{"Anfrage", "Neue Adresse"}, {"AlteLftNr", "2"}})).content(), "meier|0|2||");
  EXPECT_EQ(serve("/tessaro", login({{"Anfrage", "Neue Adresse"}, {"LftNr", "4"}, {"AlteLftNr", "2"}})).content(),
            "meier|4|4|Muster|");
}

TEST_F(TagsTest, RequestValuesAreEscaped) {
  const std::string evil = "\"><i>'&";
  tables().employees({{{"Nummer", "1"}, {"Name", evil}, {"Pass", "a b\"c"}, {"Prio", "1"}}});
  write("formulare/Termine.htm", "<input value=\"<#Benutzer>\"><input value=\"<#Password>\"> <#NameFilter>");
  const std::string page =
      serve("/tessaro", {{"Benutzer", evil}, {"Password", "a b\"c"}, {"NameFilter", "<b>&"}}).content();
  EXPECT_EQ(page,
            "<input value=\"&quot;&gt;&lt;i&gt;&#39;&amp;\"><input value=\"a b&quot;c\"> "
            "&lt;b&gt;&amp;");
  write("formulare/login.htm", "<#Benutzer>");
  EXPECT_EQ(serve("/root", {{"Benutzer", "<i>"}}).content(), "&lt;i&gt;");
  options().settings.MakerUrl = "javascript:alert(1)";
  write("formulare/login.htm", "<#Version>");
  EXPECT_EQ(serve("/root", {}).content().find("<a "), std::string::npos);
}

TEST_F(TagsTest, VersionBannerLinksTheMaker) {
  write("formulare/login.htm", "<#Version>");
  options().settings.MakerUrl = "https://maker.example/";
  EXPECT_EQ(serve("/root", {}).content(),
            "Tessaro Online &ndash; <a href=\"https://maker.example/\">https://maker.example/</a>");
}

}  // namespace
}  // namespace tessaro::agendo::test
