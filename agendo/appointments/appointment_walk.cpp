#include "agendo/appointments/appointment_walk.h"

#include "common/text.h"

namespace tessaro::agendo::appointments {

AppointmentFields::AppointmentFields(table::Table& appointments)
    : Datum(appointments.field_by_name("Datum")),
      Zeit(appointments.field_by_name("Zeit")),
      Zeitbis(appointments.field_by_name("Zeitbis")),
      Mitarbeiter(appointments.field_by_name("Mitarbeiter")),
      KundenNr(appointments.field_by_name("KundenNr")),
      Termin(appointments.field_by_name("Termin")) {}

bool can_seek_by_day(const table::Table& appointments, DateTime begin) {
  if (!appointments.index_name().empty() || begin.days <= 0) return false;
  const table::TableDef& def = appointments.definition();
  return def.key_field_count > 0 && !def.fields.empty() && iequals(def.fields.front().name, "Datum");
}

void seek_day(table::Table& appointments, DateTime begin) {
  // The whole day: a range that starts in the middle of a day is cut by the walk's own test.
  const table::Value key[] = {date_part(begin)};
  appointments.find_nearest(key);
}

}  // namespace tessaro::agendo::appointments
