#pragma once
// Walking the appointments of Termin.db whose day lies in a date range, in key order.
#include "common/datetime.h"
#include "agendo/table/table.h"

namespace tessaro::agendo::appointments {

// The fields of Termin.db that the plans read, looked up once per walk.
struct AppointmentFields {
  explicit AppointmentFields(table::Table& appointments);
  table::Field Datum;
  table::Field Zeit;
  table::Field Zeitbis;
  table::Field Mitarbeiter;
  table::Field KundenNr;
  table::Field Termin;
};

// Calls `visit` on every appointment (the table's current record) whose Datum, read as a
// date-time (no value: day 0), lies in [begin, end], in the order of the table's index.
// The table must be open. When the table is ordered by a key that begins with Datum, the walk
// seeks to `begin` and stops after `end` instead of reading the whole table; the appointments
// visited are the same either way. The table is left on the record after the last one read.
template <class Visit>
void visit_range(table::Table& appointments, const AppointmentFields& fields, DateTime begin, DateTime end,
                 Visit&& visit);

// True when the walk may seek and stop early: the table is in key order, the key begins with
// Datum, and the range starts after day 0, so records without a day (which sort apart from the
// dated ones) can never lie in it.
bool can_seek_by_day(const table::Table& appointments, DateTime begin);
// Moves to the first appointment whose day is `begin` or later.
void seek_day(table::Table& appointments, DateTime begin);

template <class Visit>
void visit_range(table::Table& appointments, const AppointmentFields& fields, DateTime begin, DateTime end,
                 Visit&& visit) {
  const bool ordered_by_day = can_seek_by_day(appointments, begin);
  if (ordered_by_day) seek_day(appointments, begin);
  else appointments.first();
  for (; !appointments.eof(); appointments.next()) {
    const DateTime day = fields.Datum.as_datetime();
    if (day > end) {
      if (ordered_by_day && !fields.Datum.is_null()) break;  // every later day is later still
      continue;
    }
    if (day < begin) continue;
    visit();
  }
}

}  // namespace tessaro::agendo::appointments
