// The installed form formulare/neuertermin.htm posts what the save needs.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "agendo/appointments/new_appointment.h"
#include "common/text.h"
#include "agendo/core/testing/module_fixture.h"

namespace tessaro::agendo::appointments {
namespace {

// Reads the form from the source tree, unchanged by any line-end conversion. A file that cannot be
// opened gives an empty string, which the first test checks for before it looks at anything else.
std::string form_template() {
  std::ifstream in(std::string(TESSARO_SOURCE_DIR) + "/site/scripts/formulare/neuertermin.htm", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// An attribute that the tag lacks is an empty string here, the same as one written with an empty
// value.
struct Input {
  std::string type;
  std::string value;
};

// The inputs of the page by name, with the given tags filled in and the others shown as {Tag}.
std::multimap<std::string, Input> inputs_of(std::string page, const std::map<std::string, std::string>& tags) {
  // Tags must go before the inputs are searched: kInput ends at the first ">", so value="<#Datum>"
  // would be cut off inside the attribute. Given tags are filled first, because the next step
  // turns every remaining one into braces.
  for (const auto& [tag, text] : tags) page = replace_all(page, "<#" + tag + ">", text);
  page = std::regex_replace(page, std::regex(R"(<#(\w+)>)"), "{$1}");  // tags left unfilled
  std::multimap<std::string, Input> inputs;
  static const std::regex kInput(R"(<input\b([^>]*)>)");
  static const std::regex kAttribute(R"re(\b(type|name|value)="([^"]*)")re");
  for (std::sregex_iterator it(page.begin(), page.end(), kInput), end; it != end; ++it) {
    // A copy of its own, since the inner iterator keeps pointing into this string while it runs.
    const std::string attributes = (*it)[1];
    std::map<std::string, std::string> a;
    for (std::sregex_iterator at(attributes.begin(), attributes.end(), kAttribute); at != end; ++at)
      a[(*at)[1]] = (*at)[2];
    // The multimap keeps inputs that share a name, as the buttons called "Anfrage" do.
    inputs.emplace(a["name"], Input{a["type"], a["value"]});
  }
  return inputs;
}

TEST(NewAppointmentForm, PostsToTheNewAppointmentAction) {
  const std::string page = form_template();
  ASSERT_FALSE(page.empty());
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(page.find("<form method=\"POST\" action=\"/scripts/agendo.exe/neuertermin\">"), std::string::npos);
  // Without a "</form>" find returns npos and the whole page is searched.
  const auto inputs = inputs_of(page.substr(0, page.find("</form>")), {});  // the form, not the bar of pages
  for (const char* hidden : {"Benutzer", "Password", "LftNr"}) {
    ASSERT_EQ(inputs.count(hidden), 1u) << hidden;
    EXPECT_EQ(inputs.find(hidden)->second.type, "hidden") << hidden;
    EXPECT_EQ(inputs.find(hidden)->second.value, std::string("{") + hidden + "}") << hidden;
  }
  // Field name on the left, shown tag on the right. The two spellings differ for "Zeitbis", which
  // is filled from the tag "ZeitBis".
  const std::map<std::string, std::string> prefilled = {{"Datum", "{Datum}"},
                                                        {"Zeit", "{Zeit}"},
                                                        {"Zeitbis", "{ZeitBis}"},
                                                        {"KundenNr", "{KundenNr}"},
                                                        {"Termin", "{Termin}"}};
  for (const auto& [name, tag] : prefilled) {
    ASSERT_EQ(inputs.count(name), 1u) << name;
    EXPECT_EQ(inputs.find(name)->second.value, tag) << name;
  }
  ASSERT_EQ(inputs.count("AlarmON"), 1u);
  EXPECT_EQ(inputs.find("AlarmON")->second.type, "checkbox");
  // The save compares this value exactly with "ON", so another spelling in the page would leave
  // the alarm off without any refusal.
  EXPECT_EQ(inputs.find("AlarmON")->second.value, "ON");
  // Keyed by the button's value, because the name "Anfrage" is the same for all of them.
  std::multimap<std::string, std::string> buttons;
  auto [first, last] = inputs.equal_range("Anfrage");
  for (auto it = first; it != last; ++it) buttons.emplace(it->second.value, it->second.type);
  EXPECT_EQ(buttons.count("Speichern"), 1u);
  EXPECT_EQ(buttons.count("Termine"), 1u);
}

// What a browser posts when the employee types a text, ticks the alarm and presses "Speichern"
// is stored as the appointment.
TEST(NewAppointmentForm, WhatTheFormPostsIsSaved) {
  testing::ModuleFixture f;
  f.employees({{{"Nummer", "3"}, {"Name", "meier"}, {"Pass", "geheim"}, {"Prio", "5"}}});
  // LftNr is 55 but KundenNr is 0, so the posted KundenNr of 55 can only be found through the
  // address's LftNr.
  f.addresses({{{"LftNr", "55"}, {"KundenNr", "0"}, {"Aktiv", "True"}}});
  f.appointments({});
  f.log_in("meier");
  // The keys are the page's tags, not its field names. "Termin" stays empty here, as the text is
  // typed further down.
  const auto inputs = inputs_of(form_template(), {{"Benutzer", "meier"},
                                                  {"Password", "geheim"},
                                                  {"Datum", "14.12.2026"},
                                                  {"Zeit", "10:00"},
                                                  {"ZeitBis", "11:00"},
                                                  {"LftNr", "55"},
                                                  {"KundenNr", "55"},
                                                  {"Termin", ""},
                                                  {"AlarmON", ""}});
  web::FormFields posted;
  for (const auto& [name, input] : inputs) {
    // A browser sends only the button that was pressed, so all are left out here and "Speichern"
    // is added after the loop.
    if (input.type == "submit") continue;
    if (name == "Termin") posted.add(name, "Beratung");
    else posted.add(name, input.value);  // the check box ticked
  }
  posted.add("Anfrage", "Speichern");
  save_appointment(f.ctx(), posted);
  const auto rows = f.rows_of(f.folders().TableFolder, "Termin.db");
  ASSERT_EQ(rows.size(), 1u);
  // Mitarbeiter comes from the login and AktDatum from the fixture's clock, not from the form,
  // although that clock happens to show the appointment's own day and start time. Benutzer,
  // Password, LftNr and Anfrage leave no trace, as the save copies only fields named like a
  // column.
  const testing::Row expected = {{"Datum", "14.12.2026"}, {"Zeit", "10:00:00"},    {"Mitarbeiter", "3"},
                                 {"KundenNr", "55"},      {"Zeitbis", "11:00:00"}, {"Termin", "Beratung"},
                                 {"Alarm", "True"},       {"Fahrt", "False"},      {"AktDatum", "14.12.2026 10:00:00"}};
  EXPECT_EQ(rows[0], expected);
}

}  // namespace
}  // namespace tessaro::agendo::appointments
