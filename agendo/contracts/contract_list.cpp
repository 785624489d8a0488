// Tag "Vertliste": the active contracts of the customer shown, one row with a button each.
#include <array>

#include "common/german_format.h"
#include "agendo/web/html.h"
#include "agendo/contracts/contract_html.h"
#include "agendo/contracts/contracts.h"

namespace tessaro::agendo::contracts {

namespace {

constexpr std::string_view kHeaderColour = "#FFCC99";
// The order must match the cells that list_rows writes for each contract. The widths add up to
// 100%.
constexpr std::array<HeaderCell, 8> kHeader = {{
    {"<td width=\"5%\" bgcolor=\"", "\" align=\"center\">Nummer</td>"},
    {"<td width=\"5%\" bgcolor=\"", "\" align=\"center\">Gesell</td>"},
    {"<td width=\"5%\" bgcolor=\"", "\" align=\"center\">Sparte</td>"},
    {"<td width=\"10%\" bgcolor=\"", "\" align=\"center\">Beginn</td>"},
    {"<td width=\"10%\" bgcolor=\"", "\" align=\"center\">Ablauf</td>"},
    {"<td width=\"15%\" bgcolor=\"", "\" align=\"center\">Schein-Nr</td>"},
    {"<td width=\"10%\" bgcolor=\"", "\" align=\"center\">Beitrag</td>"},
    {"<td width=\"40%\" bgcolor=\"", "\" align=\"center\">Objekt</td>"},
}};

// The fields of vertrags.db that a row shows, looked up once per list.
struct ContractRowFields {
  // Built after the table has been opened. The fields follow the table's position, so reading them
  // in the loop gives the values of the current row.
  explicit ContractRowFields(table::Table& contracts)
      : VertNr(contracts.field_by_name("VertNr")),
        Gesell(contracts.field_by_name("Gesell")),
        Sparte(contracts.field_by_name("Sparte")),
        Beginn(contracts.field_by_name("Beginn")),
        Ablauf(contracts.field_by_name("Ablauf")),
        Scheinnr(contracts.field_by_name("Scheinnr")),
        Beitrag(contracts.field_by_name("Beitrag")),
        Objekt(contracts.field_by_name("Objekt")) {}
  table::Field VertNr;
  table::Field Gesell;
  table::Field Sparte;
  table::Field Beginn;
  table::Field Ablauf;
  table::Field Scheinnr;
  table::Field Beitrag;
  table::Field Objekt;
};

// Relies on Table2 standing on the current address, which render_for_customer has checked before
// calling it.
std::string list_rows(ModuleContext& ctx) {
  table::Table& contracts = ctx.tables.Table5;
  // Closed first, so that the new filter is in place before the table is opened, whatever an
  // earlier use left behind. For address 42 it reads "(LftNr=42) AND (AKTIV = 1)".
  contracts.close();
  contracts.set_filter("(LftNr=" + ctx.tables.Table2.field_by_name("LftNr").as_string() + ") AND (AKTIV = 1)");
  contracts.set_filtered(true);
  contracts.open();

  std::string html(kTableStart);
  html += header_row(kHeader, kHeaderColour);
  const ContractRowFields fields(contracts);
  const auto cell = [](const table::Field& field) { return "<td>" + escape_html(field.as_string()) + "</td>"; };
  for (contracts.first(); !contracts.eof(); contracts.next()) {
    html += "<tr>";
    // The button's caption is also its posted value, so pressing it sends the contract number as
    // Vertrag.
    html += "<td><input type=\"submit\" value=\"" + escape_attribute(fields.VertNr.as_string()) +
            "\" name=\"Vertrag\"></td>";
    html += cell(fields.Gesell);
    html += cell(fields.Sparte);
    html += cell(fields.Beginn);
    html += cell(fields.Ablauf);
    html += cell(fields.Scheinnr);
    // Read as a number and not as text: "1234,5" becomes "1.234,50 €", and an empty premium
    // becomes "0,00 €".
    html += "<td>" + format_currency(fields.Beitrag.as_float()) + "</td>";
    html += cell(fields.Objekt);
    html += "</tr>";
  }
  html += "</table>";
  contracts.close();
  return html;
}

}  // namespace

std::string contract_list(ModuleContext& ctx) {
  // The lambda runs before render_for_customer returns, so capturing by reference is enough. An
  // error in list_rows discards the rows built so far and gives the message instead.
  return render_for_customer(ctx, [&] { return list_rows(ctx); });
}

}  // namespace tessaro::agendo::contracts
