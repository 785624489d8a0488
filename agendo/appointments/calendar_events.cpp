/*
 * Turns one employee's appointments into CalendarEvent values, either a whole range or the single
 * one that fits a day, start time and address. Both public functions go through visit_employee,
 * which opens Table3 and Table2 and walks the range. For each hit event_of reads the current
 * record of Table3 and looks its address up in Table2, so it has to be called from inside the
 * walk.
 */
#include "agendo/appointments/calendar_events.h"

#include <cstdio>
#include <functional>

#include "agendo/appointments/appointment_walk.h"
#include "agendo/appointments/plan_places.h"
#include "common/german_format.h"

namespace tessaro::agendo::appointments {

namespace {

// Who and where, by address number, from Adressen.db on its primary index.
class AddressBook {
 public:
  explicit AddressBook(table::Table& addresses) : addresses_(addresses) {
    addresses_.set_index_name("");
    addresses_.open();
  }
  struct Entry {
    std::string name;
    std::string place;
  };
  // Moves the table to the record found and reads its texts there. The Entry holds strings of its
  // own, so a later lookup does not change it.
  std::optional<Entry> find(std::int64_t number) {
    const table::Value key[] = {number};
    if (!addresses_.find_key(key)) return std::nullopt;
    auto text = [&](const char* field) { return addresses_.field_by_name(field).as_string(); };
    return Entry{joined({text("Vorname"), text("Name")}, " "),
                 joined({text("Anschrift1"), joined({text("PLZ"), text("Stadt")}, " ")}, ", ")};
  }

 private:
  table::Table& addresses_;
};

// "termin-20261215T093000-7-42@tessaro": the appointment's key.
std::string uid_of(DateTime day, DateTime time, std::int64_t employee, std::int64_t address) {
  const CivilDate date = civil_date(day);
  const ClockTime clock = clock_time(time);
  // Large enough for the longest key: with a four-digit year and two numbers of 20 characters it
  // has 72, plus the closing zero.
  char text[96];
  std::snprintf(text, sizeof text, "termin-%04d%02d%02dT%02d%02d%02d-%lld-%lld@tessaro", date.year, date.month,
                date.day, clock.hour, clock.minute, clock.second, static_cast<long long>(employee),
                static_cast<long long>(address));
  return text;
}

CalendarEvent event_of(const AppointmentFields& fields, AddressBook& book, std::int64_t employee) {
  CalendarEvent event;
  const std::int64_t address = fields.KundenNr.as_integer();
  event.day = date_part(fields.Datum.as_datetime());
  event.timed = !fields.Zeit.is_null();
  event.start = time_part(fields.Zeit.as_datetime());
  // Without an end time the event ends when it starts; add_event in icalendar.cpp then gives it
  // the default duration.
  event.end = fields.Zeitbis.is_null() ? event.start : time_part(fields.Zeitbis.as_datetime());
  event.uid = uid_of(event.day, event.start, employee, address);
  const std::string text = fields.Termin.as_string();
  const std::optional<AddressBook::Entry> entry = book.find(address);
  // An address that is missing or has no name still yields a title, such as "Adresse 99".
  const std::string who = entry && !entry->name.empty() ? entry->name : "Adresse " + std::to_string(address);
  event.summary = text.empty() ? who : who + ": " + text;
  if (entry) event.location = entry->place;
  event.description = joined({text, "Adresse Nr. " + std::to_string(address)}, "\n");
  return event;
}

void visit_employee(ModuleContext& ctx, std::int64_t employee, DateTime begin, DateTime end,
                    const std::function<void(const AppointmentFields&, AddressBook&)>& visit) {
  table::Table& appointments = ctx.tables.Table3;
  appointments.open();
  AddressBook book(ctx.tables.Table2);
  const AppointmentFields fields(appointments);
  visit_range(appointments, fields, begin, end, [&] {
    if (fields.Mitarbeiter.as_integer() == employee) visit(fields, book);
  });
}

}  // namespace

std::vector<CalendarEvent> employee_events(ModuleContext& ctx, std::int64_t employee, DateTime begin, DateTime end) {
  std::vector<CalendarEvent> events;
  visit_employee(ctx, employee, begin, end, [&](const AppointmentFields& fields, AddressBook& book) {
    events.push_back(event_of(fields, book, employee));
  });
  return events;
}

std::optional<CalendarEvent> employee_event(ModuleContext& ctx, std::int64_t employee, DateTime day,
                                            std::string_view hh_mm, std::int64_t address) {
  std::optional<CalendarEvent> found;
  // The same day serves as begin and end, both included, so it has to come without a time of day:
  // with one, no plain date would match.
  visit_employee(ctx, employee, day, day, [&](const AppointmentFields& fields, AddressBook& book) {
    // The first match in key order wins; the walk itself runs on to its end.
    if (found || fields.KundenNr.as_integer() != address) return;
    // Compared as text, so "9:30" does not find an appointment shown as "09:30".
    if (format_hh_mm(fields.Zeit.as_datetime()) != hh_mm) return;
    found = event_of(fields, book, employee);
  });
  return found;
}

}  // namespace tessaro::agendo::appointments
