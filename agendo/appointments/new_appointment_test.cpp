/*
 * Exercises save_appointment against a small office of two employees and one address. Each test
 * posts a form, usually the standard one with a few fields replaced, and then reads Termin.db back
 * or examines the fields of the SaveRefused it caught. Several also check that Table3 is back in
 * Browse, since the save appends a record first and must post or cancel it on each way out. Flags
 * and bad values run as parameterised cases, each on a fresh fixture.
 */
#include "agendo/appointments/new_appointment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "agendo/appointments/appointment_plan.h"
#include "common/errors.h"
#include "agendo/core/save_refusal.h"
#include "agendo/core/testing/module_fixture.h"

namespace tessaro::agendo::appointments {
namespace {

using testing::ModuleFixture;
using testing::Row;

// GoogleTest builds a new object per test, so each one starts with an empty Termin.db and "meier",
// employee 1, logged in.
class SaveAppointment : public ::testing::Test {
 protected:
  SaveAppointment() {
    // The second employee exists so that a posted "Mitarbeiter" of 2 names a real one, and the
    // test of it cannot pass merely because the number is unknown.
    f.employees({{{"Nummer", "1"}, {"Name", "meier"}, {"Pass", "geheim"}, {"Prio", "5"}},
                 {{"Nummer", "2"}, {"Name", "schulz"}, {"Pass", "pw"}, {"Prio", "0"}}});
    // LftNr and KundenNr differ on purpose: an appointment's KundenNr holds the address's LftNr,
    // so 55 is found and the 150 plays no part.
    f.addresses({{{"LftNr", "55"}, {"KundenNr", "150"}, {"Aktiv", "True"}}});
    f.appointments({});
    f.log_in("meier");
  }

  // The form as neuertermin.htm posts it.
  static web::FormFields form(std::vector<std::pair<std::string, std::string>> extra = {}) {
    // There is no "AlarmON", because a browser posts nothing for a check box that is not ticked.
    web::FormFields fields({{"Benutzer", "meier"},
                            {"Password", "geheim"},
                            {"LftNr", "55"},
                            {"Datum", "15.12.2026"},
                            {"Zeit", "09:30"},
                            {"Zeitbis", "10:30"},
                            {"Termin", "Beratung Hausrat"},
                            {"KundenNr", "55"},
                            {"Anfrage", "Speichern"}});
    // Extra fields go first: the first field of a name counts.
    std::vector<std::pair<std::string, std::string>> all = std::move(extra);
    all.insert(all.end(), fields.all().begin(), fields.all().end());
    return web::FormFields(std::move(all));
  }

  // Opens the table by folder and file name, so the tests see what was stored and not the state of
  // the request's own Table3.
  std::vector<Row> stored() { return f.rows_of(f.folders().TableFolder, "Termin.db"); }

  ModuleFixture f;
};

TEST_F(SaveAppointment, StoresTheFormForTheLoggedInEmployee) {
  save_appointment(f.ctx(), form());
  const std::vector<Row> rows = stored();
  ASSERT_EQ(rows.size(), 1u);
  // The whole row is compared: times gain their seconds, Alarm is False for want of "AlarmON", and
  // AktDatum is the fixture's clock.
  const Row expected = {{"Datum", "15.12.2026"}, {"Zeit", "09:30:00"},    {"Mitarbeiter", "1"},
                        {"KundenNr", "55"},      {"Zeitbis", "10:30:00"}, {"Termin", "Beratung Hausrat"},
                        {"Alarm", "False"},      {"Fahrt", "False"},      {"AktDatum", "14.12.2026 10:00:00"}};
  EXPECT_EQ(rows[0], expected);
  EXPECT_EQ(f.tables().Table3.state(), table::TableState::Browse);
}

TEST_F(SaveAppointment, SavedAppointmentAppearsInThePlans) {
  save_appointment(f.ctx(), form());
  // Matched literally, down to the blank inside the quotes of the width. The 15th of December 2026
  // is a Tuesday, hence "Di".
  const std::string row_start = "<tr><td width=\"15% \"align=\"center\">Di, 15.12.26";
  EXPECT_NE(employee_plan(f.ctx()).find(row_start + "</td><td width=\"10%\" align=\"center\">09:30</td>"),
            std::string::npos);
  // The same number at both ends narrows the address plan to address 55. Its loeschen call carries
  // the time with seconds, where the employee plan shows 09:30.
  f.state().SelectedFrom = 55;
  f.state().SelectedTo = 55;
  EXPECT_NE(address_plan(f.ctx()).find("loeschen(\"15.12.2026\",\"09:30:00\")"), std::string::npos);
}

// The same appointment posted again (a double tap, a reload after saving) is stored once and
// answers as the first save did; another appointment with the address at that time is refused
// with a line that says so, and the first stays.
TEST_F(SaveAppointment, SameSlotTwice) {
  save_appointment(f.ctx(), form());
  // One minute later, as times are counted in days. The second record therefore differs from the
  // first in AktDatum, which the save leaves out when it compares the contents, so the repeat
  // still counts as the same appointment.
  f.set_now(DateTime{f.ctx().now.days + 1.0 / 24 / 60});
  EXPECT_NO_THROW(save_appointment(f.ctx(), form()));
  ASSERT_EQ(stored().size(), 1u);
  try {
    // Date, time, employee and address are unchanged, so the key is taken, but the subject differs
    // and the save is refused.
    save_appointment(f.ctx(), form({{"Termin", "Zweiter"}}));
    ADD_FAILURE() << "stored";
  } catch (const SaveRefused& refused) {
    ASSERT_EQ(refused.fields().size(), 1u);
    EXPECT_EQ(refused.fields()[0].field, "Zeit");
    // The text describes the stored appointment, not the posted one: it quotes "Beratung Hausrat",
    // and "Zeit" appears under its form label "Von".
    EXPECT_EQ(refused.fields()[0].reason,
              "„Von“: Am 15.12.2026 um 09:30 gibt es schon einen Termin mit der Adresse 55 („Beratung Hausrat“). "
              "Bitte eine andere Zeit wählen.");
  }
  const std::vector<Row> rows = stored();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("Termin"), "Beratung Hausrat");
  // Still the first save's time, which shows that the repeat a minute later did not overwrite the
  // record.
  EXPECT_EQ(rows[0].at("AktDatum"), "14.12.2026 10:00:00");
  EXPECT_EQ(f.tables().Table3.state(), table::TableState::Browse);
}

TEST_F(SaveAppointment, PostedEmployeeNumberIsIgnored) {
  save_appointment(f.ctx(), form({{"Mitarbeiter", "2"}}));
  const std::vector<Row> rows = stored();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("Mitarbeiter"), "1");
}

TEST_F(SaveAppointment, FormFieldsMatchColumnsWithoutRegardToCase) {
  // Only fields the table has, without user or password: the save takes the employee from the
  // request state and does not log in itself.
  web::FormFields fields({{"datum", "15.12.2026"},
                          {"ZEIT", "09:30"},
                          {"ZeitBis", "11:15"},
                          {"kundennr", "55"},
                          {"TERMIN", "klein und gross"}});
  save_appointment(f.ctx(), fields);
  const std::vector<Row> rows = stored();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("Zeitbis"), "11:15:00");
  EXPECT_EQ(rows[0].at("Termin"), "klein und gross");
  EXPECT_EQ(rows[0].at("KundenNr"), "55");
}

// The fields go in front of the standard form; alarm and fahrt are the expected column texts.
struct FlagCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> fields;
  const char* alarm;
  const char* fahrt;
};

// The field name "AlarmON" matches in any case, its value only as exactly "ON". In the last case
// Fahrt is first set to false and then overwritten by the posted "True", because the copying of
// form fields to columns comes after the fixed values.
const FlagCase kFlagCases[] = {
    {"AlarmAbsent", {}, "False", "False"},
    {"AlarmEmpty", {{"AlarmON", ""}}, "False", "False"},
    {"AlarmLowerCase", {{"AlarmON", "on"}}, "False", "False"},
    {"AlarmMixedCase", {{"AlarmON", "On"}}, "False", "False"},
    {"AlarmOn", {{"AlarmON", "ON"}}, "True", "False"},
    {"AlarmFieldNameInOtherCase", {{"alarmon", "ON"}}, "True", "False"},
    // A form value for a column replaces what the save sets itself.
    {"AlarmColumnPosted", {{"Alarm", "True"}}, "True", "False"},
    {"FahrtColumnPosted", {{"AlarmON", "ON"}, {"Fahrt", "True"}}, "True", "True"},
};

// GoogleTest finds this by argument lookup and shows the case's name in place of the raw bytes of
// the struct.
void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }

class SaveFlags : public SaveAppointment, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(SaveFlags, AlarmAndFahrt) {
  save_appointment(f.ctx(), form(GetParam().fields));
  const std::vector<Row> rows = stored();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("Alarm"), GetParam().alarm);
  EXPECT_EQ(rows[0].at("Fahrt"), GetParam().fahrt);
}

// The names become part of the test names, so they must be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Save, SaveFlags, ::testing::ValuesIn(kFlagCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Texts take their best fit in the table's code page; a text without any fit, or too long for
// its field, refuses the whole save: nothing stored, and the refusal names the field.
TEST_F(SaveAppointment, TextsTakeTheirBestFitOrRefuseTheSave) {
  save_appointment(f.ctx(), form({{"Termin", "Beratung Łukasz – „Hausrat“"}}));
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(stored()[0].at("Termin"), "Beratung Lukasz – „Hausrat“");

  struct Case {
    std::string text;
    std::string reason;
  };
  // 121 characters is one more than the field takes. The emoji's reason is only the part that
  // names the character, as the check searches for it within the whole text.
  const Case refused[] = {
      {"Rückruf 📞", "enthält das Zeichen „📞“"},
      {std::string(121, 'x'), "ist zu lang: 121 Zeichen, erlaubt sind höchstens 120."},
  };
  for (const Case& c : refused) {
    try {
      // The appointment at 09:30 is already stored; a start at 11:00 keeps its slot out of play,
      // so the subject is the only cause for a refusal.
      save_appointment(f.ctx(), form({{"Termin", c.text}, {"Zeit", "11:00"}}));
      ADD_FAILURE() << c.text << " was stored";
    } catch (const SaveRefused& refusal) {
      ASSERT_EQ(refusal.fields().size(), 1u);
      EXPECT_EQ(refusal.fields()[0].field, "Termin");
      EXPECT_NE(refusal.fields()[0].reason.find(c.reason), std::string::npos) << refusal.fields()[0].reason;
    }
    EXPECT_EQ(stored().size(), 1u) << c.text;
    EXPECT_EQ(f.tables().Table3.state(), table::TableState::Browse);
  }
}

// The platform's date and time forms: day and month alone (this year), two-digit years, one-digit
// parts, no seconds.
TEST_F(SaveAppointment, DatesAndTimesInThePlatformsForms) {
  // "9:5" means five past nine, not ten to ten: a one-digit part is a number, not the beginning of
  // a longer one.
  save_appointment(f.ctx(), form({{"Datum", "16.12."}, {"Zeit", "9:5"}, {"Zeitbis", "10:05:3"}}));
  save_appointment(f.ctx(), form({{"Datum", " 17.12.26 "}, {"Zeit", "9:05"}}));
  const std::vector<Row> rows = stored();
  ASSERT_EQ(rows.size(), 2u);
  // Indexing is fine here, since the 16th precedes the 17th both in order of saving and by date.
  EXPECT_EQ(rows[0].at("Datum"), "16.12.2026");
  EXPECT_EQ(rows[0].at("Zeit"), "09:05:00");
  EXPECT_EQ(rows[0].at("Zeitbis"), "10:05:03");
  EXPECT_EQ(rows[1].at("Datum"), "17.12.2026");
}

// What people type: times with a point, a full hour, hours and minutes run together, "Uhr";
// dates as phones' pickers send them.
TEST_F(SaveAppointment, TimesAndDatesAsTyped) {
  struct Case {
    const char* date;
    const char* time;
    const char* stored_date;
    const char* stored_time;
  };
  // Each case needs a date and time of its own, or the later one would hit a taken slot. That is
  // why the second 09:30 lies on the 22nd.
  const Case cases[] = {{"15.12.2026", "9.30", "15.12.2026", "09:30:00"},
                        {"15.12.2026", "10.30 Uhr", "15.12.2026", "10:30:00"},
                        {"15.12.2026", "9", "15.12.2026", "09:00:00"},
                        {"15.12.2026", "1145", "15.12.2026", "11:45:00"},
                        {"2026-12-22", "09:30", "22.12.2026", "09:30:00"}};
  for (const Case& c : cases) save_appointment(f.ctx(), form({{"Datum", c.date}, {"Zeit", c.time}}));
  const std::vector<Row> rows = stored();
  ASSERT_EQ(rows.size(), std::size(cases));
  for (const Case& c : cases) {
    // Searched rather than indexed, so the test does not depend on the order in which the rows
    // come back: "9" is saved third but is the earliest start.
    const bool found = std::any_of(rows.begin(), rows.end(), [&](const Row& row) {
      return row.at("Datum") == c.stored_date && row.at("Zeit") == c.stored_time;
    });
    EXPECT_TRUE(found) << c.date << " " << c.time;
  }
}

// The value is a string_view because one case contains a NUL, at which a plain C string would end.
// The reason is the full text, with the form's label in place of the column name.
struct BadValueCase {
  const char* name;
  const char* field;
  std::string_view value;
  const char* reason;
};

// Most reasons arise while the columns are filled; the missing and the unknown address come from
// the lookup after that. The lookup is skipped when KundenNr is already refused, so "abc" yields
// one reason and not a second about a missing number. The lowest number allowed is -2147483647,
// one above the value tried here.
const BadValueCase kBadValues[] = {
    {"DateThatIsNoDate", "Datum", "32.12.2026",
     "„Datum“: „32.12.2026“ ist kein gültiges Datum (zum Beispiel 24.12.2026)."},
    {"DateText", "Datum", "morgen", "„Datum“: „morgen“ ist kein gültiges Datum (zum Beispiel 24.12.2026)."},
    {"HourPastTheDay", "Zeit", "25:00", "„Von“: „25:00“ ist keine gültige Uhrzeit (zum Beispiel 9:30)."},
    {"MinutePastTheHour", "Zeit", "0:60", "„Von“: „0:60“ ist keine gültige Uhrzeit (zum Beispiel 9:30)."},
    {"EndTimeText", "Zeitbis", "halb elf", "„Bis“: „halb elf“ ist keine gültige Uhrzeit (zum Beispiel 9:30)."},
    {"AddressNumberText", "KundenNr", "abc", "„Adress-Nr.“: „abc“ ist keine ganze Zahl."},
    {"AddressNumberZero", "KundenNr", "0",
     "„Adress-Nr.“ fehlt: ein Termin gehört zu einer Adresse. Bitte ihre Nummer eintragen."},
    {"NoSuchAddress", "KundenNr", "56", "„Adress-Nr.“: Eine Adresse mit der Nummer 56 gibt es nicht."},
    {"AddressNumberOutOfRange", "KundenNr", "-2147483648",
     "„Adress-Nr.“: „-2147483648“ ist zu klein, erlaubt sind mindestens -2147483647."},
    {"Nul", "Termin", std::string_view("a\0b", 3),
     "„Termin“ enthält ein Nullzeichen, das hier nicht gespeichert werden kann. Bitte die Eingabe neu tippen."},
};

void PrintTo(const BadValueCase& c, std::ostream* os) { *os << c.name; }

class SaveBadValue : public SaveAppointment, public ::testing::WithParamInterface<BadValueCase> {};

// A value that cannot be stored as typed refuses the whole save, naming the field as the form
// does; nothing is stored, and the table is usable again at once.
TEST_P(SaveBadValue, RefusedAndNothingStored) {
  const BadValueCase& c = GetParam();
  try {
    // Built from the view with its length, so the NUL and the "b" after it reach the save.
    save_appointment(f.ctx(), form({{c.field, std::string(c.value)}}));
    ADD_FAILURE() << "stored";
  } catch (const SaveRefused& refused) {
    // One bad value must give exactly one reason, with no follow-on refusals for other fields.
    ASSERT_EQ(refused.fields().size(), 1u);
    EXPECT_EQ(refused.fields()[0].reason, c.reason);
  }
  EXPECT_TRUE(stored().empty());
  EXPECT_EQ(f.tables().Table3.state(), table::TableState::Browse);
  // The standard form then goes through on the same session, which it could not if the refused
  // record were still pending or held the slot.
  save_appointment(f.ctx(), form());
  EXPECT_EQ(stored().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Save, SaveBadValue, ::testing::ValuesIn(kBadValues),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessaro::agendo::appointments
