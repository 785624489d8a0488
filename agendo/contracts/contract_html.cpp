#include "agendo/contracts/contract_html.h"

#include <exception>

#include "common/errors.h"

namespace tessaro::agendo::contracts {

std::string header_row(std::span<const HeaderCell> cells, std::string_view colour) {
  std::string html = "<tr>";
  for (const HeaderCell& cell : cells) {
    html += cell.opening;
    html += colour;
    html += cell.closing;
  }
  html += "</tr>";
  return html;
}

std::string contract_selection(std::int64_t contract_number, std::int64_t address_number) {
  return "(VertNr=" + std::to_string(contract_number) + ") AND (LftNr=" + std::to_string(address_number) +
         ") AND (AKTIV = 1)";
}

std::string render_for_customer(ModuleContext& ctx, const std::function<std::string()>& build) {
  if (ctx.state.CurrentLftNr == 0) return {};
  try {
    table::Table& addresses = ctx.tables.Table2;
    // Without a customer tag before this one the address table is not open: no address shown.
    if (!addresses.active()) throw DatabaseError("Adressen.db: no address shown");
    // A number that names no address (a stale page, a typed number) shows nothing of the
    // address the table happens to stand on.
    if (addresses.eof() || addresses.field_by_name("LftNr").as_integer() != ctx.state.CurrentLftNr) return {};
    if (addresses.field_by_name("KundenNr").as_integer() == 0) return std::string(kNoCustomerNumber);
    return build();
  } catch (const std::exception&) {
    return std::string(kNoContractData);
  }
}

}  // namespace tessaro::agendo::contracts
