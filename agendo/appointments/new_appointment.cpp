#include "agendo/appointments/new_appointment.h"

#include "agendo/core/save_refusal.h"
#include "common/text.h"

namespace tessaro::agendo::appointments {

namespace {

// Steps 2 to 6 of the save on the appended record. A text the table cannot hold is noted in
// `refusals`; a value that does not convert ends the save here.
void fill_appointment(table::Table& appointments, const ModuleContext& ctx, const web::FormFields& form,
                      Refusals& refusals) {
  appointments.field_by_name("Alarm").set_boolean(form.value("AlarmON") == "ON");
  appointments.field_by_name("Mitarbeiter").set_integer(ctx.state.EmployeeNumber);
  appointments.field_by_name("Fahrt").set_boolean(false);
  appointments.field_by_name("AktDatum").set_datetime(ctx.now);
  // Every column takes the form field of its name, so a form value may replace the values set
  // above; the employee number always stays that of the login.
  for (int position = 0; position < appointments.field_count(); ++position) {
    table::Field column = appointments.field(position);
    if (iequals(column.name(), "Mitarbeiter")) continue;
    if (const auto text = form.present(column.name())) refusals.set_text(column, *text);
  }
}

}  // namespace

void save_appointment(ModuleContext& ctx, const web::FormFields& form) {
  table::Table& appointments = ctx.tables.Table3;
  appointments.open();
  appointments.last();
  appointments.append();
  try {
    Refusals refusals;
    fill_appointment(appointments, ctx, form, refusals);
    refusals.throw_if_any();
    appointments.post();
  } catch (...) {
    // Nothing of a failed or refused save stays behind, not even as an unposted record.
    appointments.cancel();
    throw;
  }
}

}  // namespace tessaro::agendo::appointments
