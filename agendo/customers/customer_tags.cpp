#include "agendo/customers/customer_tags.h"

#include "agendo/web/html.h"
#include "agendo/customers/address_table.h"

namespace tessaro::agendo::customers {

namespace {

enum class CustomerTag { Kundendaten, Kundenliste };

constexpr std::string_view kAddressListFilter = "(Kundennr=0) AND (Aktiv=1)";

// Employees below rights level 4 see every customer number; the others their own range.
void compute_customer_range(ModuleContext& ctx) {
  RequestState& state = ctx.state;
  if (state.EmployeePrio < 4) {
    state.CustomerFrom = 1;
    state.CustomerTo = 99999;
    return;
  }
  table::Table& employee = ctx.tables.Table1;  // the login left it on the logged-in employee
  state.CustomerFrom = employee.field_by_name("KundeVon").as_integer();
  state.CustomerTo = employee.field_by_name("KundeBis").as_integer();
}

// The two tags spell the last "and" differently; both spellings are kept as they are.
std::string customer_range_filter(const RequestState& state, CustomerTag tag) {
  return "(KundenNr >= " + std::to_string(state.CustomerFrom) +
         ") and (KundenNr <= " + std::to_string(state.CustomerTo) +
         (tag == CustomerTag::Kundendaten ? ") and" : ") AND") + " (Aktiv=1)";
}

bool passes_name_filter(const RequestState& state, AddressFields& fields) {
  if (state.NameFilterText.empty()) return true;
  return fields.name().find(state.NameFilterText) != std::string_view::npos;
}

// Looks the address up on the active index; the filter in force (if any) still applies.
bool find_address(table::Table& addresses, std::int64_t number) {
  const table::Value key[] = {number};
  return addresses.find_key(key);
}

// "Kundendaten" and "Kundenliste": the customers of the range (list mode) or the selected
// address (single mode). Leaves Adressen.db where the tags after it on the page expect it: on
// the shown address in single mode, past the last listed customer in list mode.
std::string customer_table(ModuleContext& ctx, CustomerTag tag) {
  const bool data_tag = tag == CustomerTag::Kundendaten;
  RequestState& state = ctx.state;
  table::Table& addresses = ctx.tables.Table2;

  if (!data_tag) compute_customer_range(ctx);
  std::string html = address_table_header(data_tag ? PhoneHeader::Joined : PhoneHeader::Spaced);

  if (!state.single_mode()) {
    if (data_tag) compute_customer_range(ctx);
    addresses.close();
    addresses.set_index_name("IKundenNr");
    addresses.set_filter(customer_range_filter(state, tag));
    addresses.set_filtered(true);
    addresses.open();
    reserve_for_address_rows(html, addresses.record_count());
    AddressFields fields(addresses);
    const table::Field active = addresses.field_by_name("Aktiv");
    HtmlWriter out(html);
    for (addresses.first(); !addresses.eof(); addresses.next()) {
      if (data_tag && !active.as_boolean()) continue;
      if (!passes_name_filter(state, fields)) continue;
      write_address_row(out, fields, kListRow);
    }
  } else {
    // One address, whatever its customer number; the filter is left as an earlier tag set it. A
    // table left open is reordered where it stands (closing it would let go of its mapped file).
    addresses.set_index_name("");
    addresses.open();
    if (find_address(addresses, state.SelectedFrom)) {
      if (!data_tag) html += address_row(addresses, kCustomerListRow);
      else if (addresses.field_by_name("Aktiv").as_boolean()) html += address_row(addresses, kCustomerDataRow);
    }
  }
  html += "</table>";
  return html;
}

}  // namespace

std::string customer_data(ModuleContext& ctx) { return customer_table(ctx, CustomerTag::Kundendaten); }

std::string customer_list(ModuleContext& ctx) { return customer_table(ctx, CustomerTag::Kundenliste); }

std::string priority_line(ModuleContext& ctx) {
  return "Priorität: " + escape_html(ctx.tables.Table1.field_by_name("Prio").as_string());
}

std::string customer_range_line(ModuleContext& ctx) {
  table::Table& employee = ctx.tables.Table1;
  auto text = [&](std::string_view field) { return escape_html(employee.field_by_name(field).as_string()); };
  return "Kundenbereich " + text("Name") + " : " + text("KundeVon") + " bis " + text("KundeBis");
}

std::string address_list(ModuleContext& ctx) {
  const RequestState& state = ctx.state;
  table::Table& addresses = ctx.tables.Table2;
  addresses.close();
  addresses.set_index_name("");
  addresses.set_filter(std::string(kAddressListFilter));
  addresses.set_filtered(true);
  addresses.open();
  addresses.first();

  std::string html = address_table_header(PhoneHeader::Spaced);
  if (!state.single_mode()) {
    // Prospects: an employee sees the own ones, the ranks below 3 everybody's.
    reserve_for_address_rows(html, addresses.record_count());
    AddressFields fields(addresses);
    const table::Field employee = addresses.field_by_name("Mitarbeiter");
    HtmlWriter out(html);
    for (addresses.first(); !addresses.eof(); addresses.next()) {
      const bool visible = state.EmployeePrio < 3 || employee.as_integer() == state.EmployeeNumber;
      if (!visible || !passes_name_filter(state, fields)) continue;
      write_address_row(out, fields, kListRow);
    }
  } else {
    // Opened above on the primary index, with the prospects' filter.
    if (find_address(addresses, state.SelectedFrom)) html += address_row(addresses, kAddressListRow);
  }
  html += "</table>";
  return html;
}

}  // namespace tessaro::agendo::customers
