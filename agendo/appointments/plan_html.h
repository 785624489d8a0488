#pragma once
// The HTML of the appointment plans: the header row and the cells of one row, exactly as the
// office's pages have always had them (including the odd quoting of two row cells).
#include <string>
#include <string_view>

namespace tessaro::agendo::appointments {

// Column widths in percent, in column order: Datum, Von, Bis, LNr, Termin.
struct PlanColumns {
  int date;
  int start;
  int end;
  int number;
  int text;
};
inline constexpr PlanColumns kEmployeePlanColumns{15, 10, 10, 5, 60};
inline constexpr PlanColumns kAddressPlanColumns{15, 7, 7, 5, 66};

// The opening of the table with its header row.
std::string plan_header(const PlanColumns& columns);
inline constexpr std::string_view kPlanEnd = "</table>";

// The contents of one row's cells, each already escaped for its place.
struct PlanRow {
  std::string date;    // inside the date cell (the address plan adds blanks and the delete link)
  std::string start;   // hh:mm
  std::string end;     // hh:mm
  std::string number;  // address number, the value of the "Kunde" submit button
  std::string text;    // what the appointment is about
};
std::string plan_row(const PlanColumns& columns, const PlanRow& row);

// The link that calls the page's script function loeschen(datum, zeit). The arguments are the
// text forms of the appointment's day and start time; they are escaped here.
std::string delete_link(std::string_view date_text, std::string_view time_text);

}  // namespace tessaro::agendo::appointments
