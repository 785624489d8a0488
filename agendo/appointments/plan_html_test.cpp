#include "agendo/appointments/plan_html.h"

#include <gtest/gtest.h>

namespace tessaro::agendo::appointments {
namespace {

TEST(PlanHtml, HeadersOfBothPlans) {
  EXPECT_EQ(plan_header(kEmployeePlanColumns),
            "<table border=\"1\" width=\"100%\" ><tr>"
            "<td width=\"15%\" bgcolor=\"#99FF99\" align=\"center\">Datum</td>"
            "<td width=\"10%\" bgcolor=\"#99FF99\" align=\"center\">Von</td>"
            "<td width=\"10%\" bgcolor=\"#99FF99\" align=\"center\">Bis</td>"
            "<td width=\"5%\" bgcolor=\"#99FF99\" align=\"center\">LNr</td>"
            "<td width=\"60%\" bgcolor=\"#99FF99\" align=\"center\">Termin</td></tr>");
  EXPECT_EQ(plan_header(kAddressPlanColumns),
            "<table border=\"1\" width=\"100%\" ><tr>"
            "<td width=\"15%\" bgcolor=\"#99FF99\" align=\"center\">Datum</td>"
            "<td width=\"7%\" bgcolor=\"#99FF99\" align=\"center\">Von</td>"
            "<td width=\"7%\" bgcolor=\"#99FF99\" align=\"center\">Bis</td>"
            "<td width=\"5%\" bgcolor=\"#99FF99\" align=\"center\">LNr</td>"
            "<td width=\"66%\" bgcolor=\"#99FF99\" align=\"center\">Termin</td></tr>");
}

TEST(PlanHtml, RowKeepsTheOddQuotingOfDateAndNumberCells) {
  const PlanRow row{"Mo, 14.12.26", "09:30", "10:30", "55", "Beratung"};
  EXPECT_EQ(plan_row(kEmployeePlanColumns, row),
            "<tr><td width=\"15% \"align=\"center\">Mo, 14.12.26</td>"
            "<td width=\"10%\" align=\"center\">09:30</td>"
            "<td width=\"10%\" align=\"center\">10:30</td>"
            "<td width=\"5% \"align=\"center\"> <input type=\"submit\" value=\"55\" name=\"Kunde\"></td>"
            "<td width=\"60%\" align=\"center\">Beratung</td></tr>");
}

TEST(PlanHtml, DeleteLink) {
  EXPECT_EQ(delete_link("14.12.2026", "09:30:00"),
            " <a href=javascript:loeschen(\"14.12.2026\",\"09:30:00\")> <img src=/images/trash.gif></a>");
  EXPECT_EQ(delete_link("", ""), " <a href=javascript:loeschen(\"\",\"\")> <img src=/images/trash.gif></a>");
}

TEST(PlanHtml, DeleteLinkArgumentsCannotLeaveTheAttribute) {
  const std::string link = delete_link("1\" onclick=x", "a>b");
  EXPECT_EQ(link.find("onclick="), std::string::npos);
  EXPECT_EQ(link.find("a>b"), std::string::npos);
  EXPECT_EQ(link.find("1\""), std::string::npos);
}

}  // namespace
}  // namespace tessaro::agendo::appointments
