#include "agendo/appointments/appointment_plan.h"

#include <cstdint>
#include <optional>

#include "agendo/appointments/appointment_walk.h"
#include "agendo/appointments/plan_html.h"
#include "common/german_format.h"
#include "agendo/web/html.h"

namespace tessaro::agendo::appointments {

namespace {

// The cells every plan row shows, from the current appointment; the date cell's content is the
// formatted day, to which the address plan adds its own part.
PlanRow row_of(const AppointmentFields& fields) {
  PlanRow row;
  row.date = escape_html(format_short_day(fields.Datum.as_datetime()));
  row.start = escape_html(format_hh_mm(fields.Zeit.as_datetime()));
  // An appointment without an end time has none: not "00:00".
  row.end = fields.Zeitbis.is_null() ? std::string() : escape_html(format_hh_mm(fields.Zeitbis.as_datetime()));
  row.number = escape_attribute(fields.KundenNr.as_string());
  row.text = escape_html(fields.Termin.as_string());
  return row;
}

bool within(std::int64_t value, std::int64_t from, std::int64_t to) { return from <= value && value <= to; }

}  // namespace

std::string employee_plan(ModuleContext& ctx) {
  const RequestState& state = ctx.state;
  table::Table& appointments = ctx.tables.Table3;
  appointments.open();
  std::string html = plan_header(kEmployeePlanColumns);
  const AppointmentFields fields(appointments);
  visit_range(appointments, fields, state.RangeBegin, state.RangeEnd, [&] {
    if (fields.Mitarbeiter.as_integer() != state.EmployeeNumber) return;
    html += plan_row(kEmployeePlanColumns, row_of(fields));
    ctx.state.PlanAddresses.push_back(fields.KundenNr.as_integer());
  });
  html += kPlanEnd;
  return html;
}

std::string address_plan(ModuleContext& ctx) {
  const RequestState& state = ctx.state;
  table::Table& appointments = ctx.tables.Table3;
  appointments.open();
  std::string html = plan_header(kAddressPlanColumns);
  const AppointmentFields fields(appointments);

  // The addresses are looked up by address number; a filter that an earlier tag of the page set
  // stays in force, so only the addresses that page shows count. A table the list left open is
  // reordered where it stands: closing it would let go of its mapped file, which the lookups
  // would then fault in again.
  table::Table& addresses = ctx.tables.Table2;
  addresses.set_index_name("");
  addresses.open();

  const bool single = state.single_mode();
  std::optional<table::Field> customer_number;
  if (!single) customer_number = addresses.field_by_name("KundenNr");

  // Whether the current appointment's address is one the employee may see in the list.
  auto address_listed = [&](std::int64_t address_number) {
    const table::Value key[] = {address_number};
    if (!addresses.find_key(key)) return false;
    return within(customer_number->as_integer(), state.CustomerFrom, state.CustomerTo) || state.EmployeePrio < 3;
  };

  visit_range(appointments, fields, state.RangeBegin, state.RangeEnd, [&] {
    if (fields.Mitarbeiter.as_integer() != state.EmployeeNumber) return;
    const std::int64_t address_number = fields.KundenNr.as_integer();
    if (!within(address_number, state.SelectedFrom, state.SelectedTo)) return;
    if (!single && !address_listed(address_number)) return;
    PlanRow row = row_of(fields);
    row.date += "  ";
    if (single) row.date += delete_link(fields.Datum.as_string(), fields.Zeit.as_string());
    html += plan_row(kAddressPlanColumns, row);
    ctx.state.PlanAddresses.push_back(address_number);
  });
  html += kPlanEnd;
  return html;
}

}  // namespace tessaro::agendo::appointments
