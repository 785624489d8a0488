#include "agendo/appointments/plan_html.h"

#include "agendo/web/html.h"

namespace tessaro::agendo::appointments {

namespace {

std::string header_cell(int width, std::string_view caption) {
  std::string cell = "<td width=\"" + std::to_string(width) + "%\" bgcolor=\"";
  cell += "#99FF99";
  cell += "\" align=\"center\">";
  cell += caption;
  cell += "</td>";
  return cell;
}

// The date and address-number cells have always been written with the blank inside the quoted
// width and none before align; browsers read them all the same.
std::string odd_cell_start(int width) { return "<td width=\"" + std::to_string(width) + "% \"align=\"center\">"; }

std::string cell_start(int width) { return "<td width=\"" + std::to_string(width) + "%\" align=\"center\">"; }

}  // namespace

std::string plan_header(const PlanColumns& columns) {
  std::string html = "<table border=\"1\" width=\"100%\" >";
  html += "<tr>";
  html += header_cell(columns.date, "Datum");
  html += header_cell(columns.start, "Von");
  html += header_cell(columns.end, "Bis");
  html += header_cell(columns.number, "LNr");
  html += header_cell(columns.text, "Termin");
  html += "</tr>";
  return html;
}

std::string plan_row(const PlanColumns& columns, const PlanRow& row) {
  std::string html = "<tr>";
  html += odd_cell_start(columns.date) + row.date + "</td>";
  html += cell_start(columns.start) + row.start + "</td>";
  html += cell_start(columns.end) + row.end + "</td>";
  html += odd_cell_start(columns.number) + " <input type=\"submit\" value=\"" + row.number + "\" name=\"Kunde\"></td>";
  html += cell_start(columns.text) + row.text + "</td>";
  html += "</tr>";
  return html;
}

std::string delete_link(std::string_view date_text, std::string_view time_text) {
  std::string html = " <a href=javascript:loeschen(\"";
  html += escape_unquoted_attribute(date_text);
  html += "\",\"";
  html += escape_unquoted_attribute(time_text);
  html += "\")> <img src=/images/trash.gif></a>";
  return html;
}

}  // namespace tessaro::agendo::appointments
