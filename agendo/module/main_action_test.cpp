// The main action after the login: date range fields, command precedence, page choice, the
// appointment deletion and the download hook.
#include <gtest/gtest.h>

#include "agendo/module/module_test_support.h"

namespace tessaro::agendo::test {
namespace {

class MainActionTest : public ::testing::Test, public ModuleTest {
 protected:
  MainActionTest() {
    write_marker_templates();
    tables().addresses({});
  }
};

TEST_F(MainActionTest, DateRangeFields) {
  write("formulare/Termine.htm", "<#TerminBeginn>|<#Beginn>|<#Ende>");
  struct Case {
    Fields fields;
    std::string page;
  };
  const Case kCases[] = {
      {{}, "14.12.2026|14.12.2026|13.01.2027"},
      {{{"TerminBeginn", "01.12.2026"}, {"Ende", "24.12.2026"}}, "01.12.2026|01.12.2026|24.12.2026"},
      {{{"TerminBeginn", "32.13.2026"}}, "14.12.2026|14.12.2026|13.01.2027"},
      {{{"Ende", "x"}}, "14.12.2026|14.12.2026|21.12.2026"},
      {{{"TerminBeginn", "1.2.27"}, {"Ende", "31.02.2027"}}, "01.02.2027|01.02.2027|21.12.2026"},
      // The built-in pages' "Beginn" counts when "TerminBeginn" is not sent.
      {{{"Beginn", "05.12.2026"}}, "05.12.2026|05.12.2026|13.01.2027"},
      {{{"Beginn", "05.12.2026"}, {"TerminBeginn", "06.12.2026"}}, "06.12.2026|06.12.2026|13.01.2027"},
      {{{"Beginn", "kaputt"}}, "14.12.2026|14.12.2026|13.01.2027"},
  };
  for (const Case& c : kCases) EXPECT_EQ(serve("/tessaro", login(c.fields)).content(), c.page) << c.page;
}

TEST_F(MainActionTest, CommandPrecedenceAndPageChoice) {
  struct Case {
    Fields fields;
    std::string page;
  };
  const Case kCases[] = {
      {{{"Anfrage", "Kunden"}, {"Anfrage1", "Termine"}}, "PAGE Termine LftNr=0"},
      {{{"Vertrag", "7"}, {"Anfrage", "Kunden"}}, "PAGE Vertrag LftNr=0"},
      {{{"Vertrag", "0"}, {"Anfrage", "Kunden"}}, "PAGE Kunden LftNr=0"},
      {{{"Vertrag", "abc"}, {"Anfrage", "Kunden"}}, "PAGE Kunden LftNr=0"},
      {{{"Vertrag", "7"}, {"Anfrage1", "Adressen"}}, "PAGE Adressen LftNr=0"},
      {{{"Kunde", "123"}, {"Anfrage", "Kunden"}}, "PAGE Kunden LftNr=123"},
      {{{"Kunde", "123"}, {"Anfrage", "Neue Adresse"}}, "PAGE Kunde LftNr=123"},
      {{{"Kunde", "abc"}, {"LftNr", "5"}}, "PAGE Kunde LftNr=5"},
      {{{"Anfrage", "kunden"}}, "PAGE Termine LftNr=0"},
      {{{"Anfrage", "Unbekannt"}}, "PAGE Termine LftNr=0"},
      {{{"Anfrage", "Termine"}}, "PAGE Termine LftNr=0"},
      {{{"Anfrage", "Neue Adresse"}, {"LftNr", "4"}}, "PAGE adresseingabe LftNr=4"},
      {{{"Anfrage", "Adresse bearbeiten"}}, "PAGE adresseingabe LftNr=0"},
      {{{"Anfrage", "Neuer Termin"}, {"Kunde", "3"}}, "PAGE neuertermin LftNr=3"},
      {{{"Anfrage", "Dokumente"}, {"LftNr", "4"}}, "PAGE dokumente LftNr=4"},
      {{{"Anfrage", "Verträge"}, {"LftNr", "4"}}, "PAGE Vertraege LftNr=4"},
      {{{"Anfrage", "Adressen"}}, "PAGE Adressen LftNr=0"},
  };
  for (const Case& c : kCases) EXPECT_EQ(serve("/tessaro", login(c.fields)).content(), c.page) << c.page;
}

TEST_F(MainActionTest, SelectionFollowsTheCommand) {
  struct Case {
    Fields fields;
    std::int64_t from, to, current;
  };
  const Case kCases[] = {
      {{{"Anfrage", "Kunden"}, {"LftNr", "4"}}, 0, 99999, 4},
      {{{"Kunde", "123"}}, 123, 123, 123},
      {{{"Anfrage", "Dokumente"}, {"LftNr", "4"}}, 4, 4, 4},
      {{{"Vertrag", "2"}, {"LftNr", "4"}}, 4, 4, 4},
  };
  for (const Case& c : kCases) {
    web::Response response;
    const RequestState& state = run("/tessaro", login(c.fields), response).state();
    EXPECT_EQ(state.SelectedFrom, c.from);
    EXPECT_EQ(state.SelectedTo, c.to);
    EXPECT_EQ(state.CurrentLftNr, c.current);
  }
  web::Response response;
  EXPECT_EQ(run("/tessaro", login({{"Vertrag", "7"}}), response).state().ContractNumber, 7);
}

TEST_F(MainActionTest, BuiltInPagesWhenNoTemplateFiles) {
  for (const char* name : {"Termine", "Kunden", "Adressen", "Kunde"})
    std::filesystem::remove(work() / "formulare" / (std::string(name) + ".htm"));
  tables().appointments({});
  const std::string plan = serve("/tessaro", login()).content();
  EXPECT_EQ(plan.rfind("<HTML>\r\n<TITLE>Termine - Online Demonatration </TITLE>\r\n", 0), 0u) << plan;
  EXPECT_NE(plan.find("Hallo meier, deine nächsten Termine sind: <BR>\r\n"), std::string::npos);
  EXPECT_NE(plan.find("Montag 14-Dez-26 10:00<BR>"), std::string::npos);
  EXPECT_NE(plan.find("name=\"Beginn\" value=\"14.12.2026\""), std::string::npos);
  EXPECT_NE(plan.find("name=\"Ende\" value=\"13.01.2027\""), std::string::npos);
  EXPECT_NE(plan.find("<input type=\"hidden\" name=\"Password\" value=\"" + token() + "\">"), std::string::npos);
  // ScriptName is empty outside the root action: the customer page posts back to itself.
  const std::string customers = serve("/tessaro", login({{"Anfrage", "Kunden"}})).content();
  EXPECT_EQ(customers.rfind("<form method=\"POST\" action=\"\">\r\n", 0), 0u) << customers;
  // The command "Loeschen" shows the address page, here the built-in one.
  const std::string addresses = serve("/tessaro", login({{"Anfrage", "Loeschen"}})).content();
  EXPECT_EQ(addresses.rfind("<form method=\"POST\" action=\"\">\r\n", 0), 0u) << addresses;
  EXPECT_NE(addresses.find("name=\"Beginn\" value=\"14.12.2026\""), std::string::npos);
}

TEST_F(MainActionTest, UntestedTemplateMissingIsAnError) {
  for (const char* name : {"neuertermin", "adresseingabe", "dokumente", "Vertraege", "Vertrag"})
    std::filesystem::remove(work() / "formulare" / (std::string(name) + ".htm"));
  for (const char* command : {"Neuer Termin", "Neue Adresse", "Dokumente", "Verträge", "Vertrag"}) {
    const web::Response response = serve("/tessaro", login({{"Anfrage", command}}));
    EXPECT_EQ(response.status(), 500) << command;
    EXPECT_NE(response.content().find("EFOpenError"), std::string::npos) << command;
  }
}

TEST_F(MainActionTest, AppointmentDeletion) {
  const auto appointments = [this](std::vector<testing::Row> rows) { tables().appointments(rows); };
  appointments({
      {{"Datum", "14.12.2026"}, {"Zeit", "10:00"}, {"Mitarbeiter", "7"}, {"KundenNr", "55"}, {"Termin", "mine"}},
      {{"Datum", "14.12.2026"}, {"Zeit", "10:00"}, {"Mitarbeiter", "8"}, {"KundenNr", "55"}, {"Termin", "other"}},
      {{"Datum", "15.12.2026"}, {"Zeit", "10:00"}, {"Mitarbeiter", "7"}, {"KundenNr", "55"}, {"Termin", "later"}},
  });
  const web::Response response =
      serve("/tessaro", login({{"Loeschen", "ON"}, {"Datum", "14.12.2026"}, {"Zeit", "10:00"}, {"LftNr", "55"}}));
  EXPECT_EQ(response.content(), "PAGE Kunde LftNr=55");
  std::vector<std::string> left;
  for (const auto& row : tables().rows_of("/office/", "Termin.db")) left.push_back(row.at("Termin"));
  EXPECT_EQ(left, (std::vector<std::string>{"other", "later"}));

  // No "Datum" / "Zeit": today at the current time of day, which matches nothing here.
  serve("/tessaro", login({{"Loeschen", "ON"}, {"LftNr", "55"}}));
  EXPECT_EQ(tables().rows_of("/office/", "Termin.db").size(), 2u);

  // Another employee's appointment cannot be deleted.
  serve("/tessaro", {{"Benutzer", "schulz"},
                     {"Password", "pw8"},
                     {"Loeschen", "ON"},
                     {"Datum", "15.12.2026"},
                     {"Zeit", "10:00"},
                     {"LftNr", "55"}});
  EXPECT_EQ(tables().rows_of("/office/", "Termin.db").size(), 2u);
}

TEST_F(MainActionTest, DeletionAtTheCurrentTimeWithoutDateAndTime) {
  tables().appointments({{{"Datum", "14.12.2026"}, {"Zeit", "10:00"}, {"Mitarbeiter", "7"}, {"KundenNr", "5"}}});
  serve("/tessaro", login({{"Loeschen", "ja"}, {"LftNr", "5"}}));
  EXPECT_TRUE(tables().rows_of("/office/", "Termin.db").empty());
}

TEST_F(MainActionTest, DownloadAnswersAloneAndKeepsItsAnswer) {
  tables().documents({});
  const web::Response response = serve("/tessaro", login({{"Datei", "3"}, {"Anfrage", "Kunden"}, {"LftNr", "42"}}));
  EXPECT_EQ(response.status(), 200);
  EXPECT_NE(response.content().find("   42 Kann Datei nicht laden!!"), std::string::npos) << response.content();
  EXPECT_EQ(response.content().find("PAGE"), std::string::npos);

  const web::Response refused = serve("/tessaro", login({{"Datei", "x"}}));
  EXPECT_EQ(refused.status(), 500);
  EXPECT_EQ(refused.reason(), "'x' is not a valid integer value");
}

TEST_F(MainActionTest, CommandsOnlyAfterALogin) {
  write("formulare/login.htm", "LOGIN");
  tables().appointments({{{"Datum", "14.12.2026"}, {"Zeit", "10:00"}, {"Mitarbeiter", "7"}, {"KundenNr", "5"}}});
  EXPECT_EQ(serve("/tessaro", {{"Benutzer", "meier"},
                               {"Password", "x"},
                               {"Loeschen", "ON"},
                               {"Datum", "14.12.2026"},
                               {"Zeit", "10:00"},
                               {"LftNr", "5"},
                               {"Datei", "1"}})
                .content(),
            "LOGIN");
  EXPECT_EQ(tables().rows_of("/office/", "Termin.db").size(), 1u);
}

// "Abmelden" has the browser drop the pages it kept, with or without a valid login; no other
// answer does.
TEST_F(MainActionTest, AbmeldenClearsWhatTheBrowserKept) {
  const auto clear_site_data = [](const web::Response& response) {
    for (const auto& [name, value] : response.headers())
      if (name == "Clear-Site-Data") return value;
    return std::string();
  };
  EXPECT_EQ(clear_site_data(serve("/tessaro", login({{"Anfrage", "Abmelden"}}))), "\"cache\"");
  EXPECT_EQ(clear_site_data(serve("/tessaro", {{"Benutzer", "meier"}, {"Password", "x"}, {"Anfrage", "Abmelden"}})),
            "\"cache\"");
  EXPECT_EQ(clear_site_data(serve("/tessaro", login({{"Anfrage", "Termine"}}))), "");
}

}  // namespace
}  // namespace tessaro::agendo::test
