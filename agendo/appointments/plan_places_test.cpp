#include "agendo/appointments/plan_places.h"

#include <gtest/gtest.h>

#include "agendo/appointments/appointment_plan.h"
#include "agendo/core/testing/module_fixture.h"

namespace tessaro::agendo::appointments {
namespace {

using testing::ModuleFixture;

class PlanPlaces : public ::testing::Test {
 protected:
  PlanPlaces() {
    f.employees({{{"Nummer", "1"}, {"Name", "meier"}, {"Pass", "geheim"}, {"Prio", "2"}}});
    f.addresses({{{"LftNr", "55"},
                  {"KundenNr", "150"},
                  {"Aktiv", "True"},
                  {"Vorname", "Anna"},
                  {"Name", "Alpha <b>\"&"},
                  {"Anschrift1", "Hauptstr. 5"},
                  {"PLZ", "70173"},
                  {"Stadt", "Stuttgart"}},
                 {{"LftNr", "56"}, {"KundenNr", "0"}, {"Aktiv", "True"}, {"Name", "Beta"}}});
    // 55 twice, 56 once, 99 has no address.
    f.appointments({{{"Datum", "15.12.2026"}, {"Zeit", "09:00"}, {"Mitarbeiter", "1"}, {"KundenNr", "55"}},
                    {{"Datum", "15.12.2026"}, {"Zeit", "10:00"}, {"Mitarbeiter", "1"}, {"KundenNr", "99"}},
                    {{"Datum", "16.12.2026"}, {"Zeit", "08:00"}, {"Mitarbeiter", "1"}, {"KundenNr", "56"}},
                    {{"Datum", "17.12.2026"}, {"Zeit", "08:00"}, {"Mitarbeiter", "1"}, {"KundenNr", "55"}}});
    f.log_in("meier");
  }
  ModuleFixture f;
};

constexpr std::string_view kAnna =
    "<li data-lftnr=\"55\" data-name=\"Anna Alpha &lt;b&gt;&quot;&amp;\" data-ort=\"Stuttgart\" "
    "data-adresse=\"Hauptstr. 5, 70173 Stuttgart\">55: Anna Alpha &lt;b&gt;&quot;&amp;, 70173 Stuttgart</li>";
constexpr std::string_view kBeta =
    "<li data-lftnr=\"56\" data-name=\"Beta\" data-ort=\"\" data-adresse=\"\">56: Beta</li>";

TEST_F(PlanPlaces, EachAddressOfThePlanOnceInItsOrderEscaped) {
  employee_plan(f.ctx());
  EXPECT_EQ(plan_places(f.ctx()),
            "<ul class=\"orte\" aria-label=\"Adressen der Termine\" "
            "data-karte=\"https://www.openstreetmap.org/search?query=\">" +
                std::string(kAnna) + std::string(kBeta) + "</ul>");
}

TEST_F(PlanPlaces, NoPlanOrNoAppointmentGivesNothing) {
  EXPECT_EQ(plan_places(f.ctx()), "");
  f.state().RangeBegin = *make_date(2027, 1, 1);
  f.state().RangeEnd = *make_date(2027, 1, 2);
  employee_plan(f.ctx());
  EXPECT_EQ(plan_places(f.ctx()), "");
}

// The address list's filter stays in force: its plan lists only prospects, and so do the places.
TEST_F(PlanPlaces, TheListsFilterStaysInForce) {
  table::Table& addresses = f.tables().Table2;
  addresses.set_filter("(Kundennr=0) AND (Aktiv=1)");
  addresses.set_filtered(true);
  addresses.open();
  address_plan(f.ctx());
  EXPECT_EQ(f.state().PlanAddresses, (std::vector<std::int64_t>{56}));
  EXPECT_EQ(plan_places(f.ctx()),
            "<ul class=\"orte\" aria-label=\"Adressen der Termine\" "
            "data-karte=\"https://www.openstreetmap.org/search?query=\">" +
                std::string(kBeta) + "</ul>");
}

TEST_F(PlanPlaces, TheMapServiceOnlyWhenItIsAWebAddress) {
  struct Case {
    const char* setting;
    const char* shown;
  };
  constexpr Case kCases[] = {
      {"https://maps.example/?q=", "https://maps.example/?q="},
      {"http://maps.example/?a=1&q=", "http://maps.example/?a=1&amp;q="},
      {"javascript:alert(1)//", ""},
      {"maps.example/?q=", ""},
      {"", ""},
  };
  for (const Case& c : kCases) {
    f.settings().MapUrl = c.setting;
    EXPECT_EQ(map_service(f.settings()), c.shown) << c.setting;
  }
}

}  // namespace
}  // namespace tessaro::agendo::appointments
