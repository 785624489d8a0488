#include "agendo/appointments/new_appointment.h"

#include <array>
#include <optional>
#include <string>

#include "common/errors.h"
#include "common/german_format.h"
#include "common/text.h"

namespace tessaro::agendo::appointments {

namespace {

constexpr std::array<FieldLabel, 6> kLabels = {{
    {"Datum", "Datum"},
    {"Zeit", "Von"},
    {"Zeitbis", "Bis"},
    {"KundenNr", "Adress-Nr."},
    {"Termin", "Termin"},
    {"AlarmON", "Erinnerung"},
}};

std::string label(std::string_view field) { return label_of(kLabels, field); }

// Steps 2 to 6 of the save on the appended record. A value the table cannot take as typed is
// noted in `refusals`.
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

// An appointment belongs to an address that exists: none (an empty or 0 number, as the plan's
// "Neuer Termin" offers it) or an unknown number is refused.
void check_address(ModuleContext& ctx, table::Table& appointments, Refusals& refusals) {
  if (refusals.refused("KundenNr")) return;
  const std::int64_t number = appointments.field_by_name("KundenNr").as_integer();
  const std::string field = "„" + label("KundenNr") + "“";
  if (number == 0) {
    refusals.note("KundenNr", field + " fehlt: ein Termin gehört zu einer Adresse. Bitte ihre Nummer eintragen.");
    return;
  }
  table::Table& addresses = ctx.tables.Table2;
  addresses.close();
  addresses.set_index_name("");
  addresses.set_filtered(false);
  addresses.open();
  if (!addresses.find_key({table::Value{number}}))
    refusals.note("KundenNr", field + ": Eine Adresse mit der Nummer " + std::to_string(number) + " gibt es nicht.");
}

// The key and the contents of an appointment, to tell the same appointment posted twice from
// another one at the same time.
struct Appointment {
  std::array<table::Value, 4> key;  // Datum, Zeit, Mitarbeiter, KundenNr
  std::array<std::string, 3> contents;

  static Appointment of(table::Table& t) {
    auto value = [&](std::string_view name) { return t.field_by_name(name).value(); };
    auto text = [&](std::string_view name) { return t.field_by_name(name).as_string(); };
    return {{value("Datum"), value("Zeit"), value("Mitarbeiter"), value("KundenNr")},
            {text("Zeitbis"), text("Termin"), text("Alarm")}};
  }
};

// After a key violation: the stored appointment of the same key is the posted one (the same
// save again), or the save is refused because another one holds the time.
void answer_taken_slot(table::Table& appointments, const Appointment& posted) {
  appointments.set_filtered(false);
  if (appointments.find_key(posted.key) && Appointment::of(appointments).contents == posted.contents) return;
  const std::string subject = appointments.field_by_name("Termin").as_string();
  throw SaveRefused(
      {{"Zeit", "„" + label("Zeit") + "“: Am " + appointments.field_by_name("Datum").as_string() + " um " +
                    format_hh_mm(appointments.field_by_name("Zeit").as_datetime()) +
                    " gibt es schon einen Termin mit der Adresse " +
                    appointments.field_by_name("KundenNr").as_string() +
                    (subject.empty() ? "" : " („" + subject + "“)") + ". Bitte eine andere Zeit wählen."}});
}

void store_appointment(ModuleContext& ctx, const web::FormFields& form) {
  table::Table& appointments = ctx.tables.Table3;
  appointments.open();
  appointments.last();
  appointments.append();
  Appointment posted;
  try {
    Refusals refusals(label);
    fill_appointment(appointments, ctx, form, refusals);
    check_address(ctx, appointments, refusals);
    refusals.throw_if_any();
    posted = Appointment::of(appointments);
    appointments.post();
    return;
  } catch (const KeyViolation&) {
    appointments.cancel();
  } catch (...) {
    // Nothing of a failed or refused save stays behind, not even as an unposted record.
    appointments.cancel();
    throw;
  }
  answer_taken_slot(appointments, posted);
}

}  // namespace

std::span<const FieldLabel> appointment_form_labels() { return kLabels; }

void save_appointment(ModuleContext& ctx, const web::FormFields& form) {
  refusing_failed_writes("Der Termin", [&] { store_appointment(ctx, form); });
}

}  // namespace tessaro::agendo::appointments
