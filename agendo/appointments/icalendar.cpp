/*
 * Writes CalendarEvent values as iCalendar text. calendar_text builds the frame, with the time
 * zone ahead of the events that refer to it by TZID. Lines pass through add, and so through
 * folded_line, which limits their length and ends them; free text goes through escape_text first,
 * so that a line break in it cannot end the property. Event times are Berlin local time, the stamp
 * is UTC.
 */
#include "agendo/appointments/icalendar.h"

#include <cstdio>
#include <ctime>

namespace tessaro::agendo::appointments {

namespace {

// The limit of RFC 5545, counted in bytes and without the line end.
constexpr std::size_t kMostLineOctets = 75;

// In UTF-8 these bytes have the form 10xxxxxx. Of the two bytes C3 BC, only the second masks to
// 80.
bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// 20261215 / 20261215T093000 (local time, without a zone of its own).
std::string date_text(DateTime day) {
  const CivilDate date = civil_date(day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", date.year, date.month, date.day);
  return text;
}
std::string date_time_text(DateTime day, DateTime time) {
  const ClockTime clock = clock_time(time);
  char text[16];
  std::snprintf(text, sizeof text, "T%02d%02d%02d", clock.hour, clock.minute, clock.second);
  return date_text(day) + text;
}
std::string utc_text(std::int64_t unix_time) {
  const std::time_t moment = static_cast<std::time_t>(unix_time);
  std::tm utc{};
  gmtime_r(&moment, &utc);
  char text[24];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

void add(std::string& out, std::string_view line) { out += folded_line(line); }

void add_event(std::string& out, const CalendarEvent& event, const std::string& stamp) {
  add(out, "BEGIN:VEVENT");
  add(out, "UID:" + escape_text(event.uid));
  add(out, "DTSTAMP:" + stamp);
  if (event.timed) {
    const double start = date_part(event.day).days + time_part(event.start).days;
    double end = date_part(event.day).days + time_part(event.end).days;
    // Covers an end equal to the start as well as one before it. If the default passes midnight,
    // DTEND gets the next day's date, because date and time are both taken from the sum.
    if (end <= start) end = start + kDefaultDurationDays;
    add(out, "DTSTART;TZID=Europe/Berlin:" + date_time_text(DateTime{start}, DateTime{start}));
    add(out, "DTEND;TZID=Europe/Berlin:" + date_time_text(DateTime{end}, DateTime{end}));
  } else {
    add(out, "DTSTART;VALUE=DATE:" + date_text(event.day));
    // DTEND is exclusive: an event on 20261215 ends on 20261216.
    add(out, "DTEND;VALUE=DATE:" + date_text(DateTime{date_part(event.day).days + 1}));
  }
  add(out, "SUMMARY:" + escape_text(event.summary));
  if (!event.location.empty()) add(out, "LOCATION:" + escape_text(event.location));
  if (!event.description.empty()) add(out, "DESCRIPTION:" + escape_text(event.description));
  add(out, "END:VEVENT");
}

}  // namespace

std::string escape_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case ';': out += "\\;"; break;
      case ',': out += "\\,"; break;
      // A CR LF pair counts as one line break, so the LF is skipped.
      case '\r':
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        out += "\\n";
        break;
      case '\n': out += "\\n"; break;
      // The cast keeps the bytes of UTF-8 characters: as a signed char they would be negative and
      // turn into blanks.
      default: out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? ' ' : c;
    }
  }
  return out;
}

// An ASCII line of 200 bytes becomes pieces of 75, 74 and 51, the last two each after a blank.
std::string folded_line(std::string_view line) {
  std::string out;
  std::size_t room = kMostLineOctets;
  while (line.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && continuation_byte(line[cut])) --cut;  // never inside a character
    // A cut of 0 would remove nothing, and the loop would never end.
    if (cut == 0) cut = room;                               // no character start at all: not UTF-8
    out.append(line.substr(0, cut));
    out += "\r\n ";
    line.remove_prefix(cut);
    room = kMostLineOctets - 1;  // the blank that begins the continuation counts
  }
  out.append(line);
  out += "\r\n";
  return out;
}

// Summer time starts on the last Sunday of March and ends on the last one of October. Both DTSTART
// days are such Sundays, as the first occurrence has to fit its rule.
std::string berlin_time_zone() {
  std::string out;
  for (std::string_view line :
       {"BEGIN:VTIMEZONE", "TZID:Europe/Berlin", "BEGIN:DAYLIGHT", "TZOFFSETFROM:+0100", "TZOFFSETTO:+0200",
        "TZNAME:CEST", "DTSTART:19700329T020000", "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU", "END:DAYLIGHT",
        "BEGIN:STANDARD", "TZOFFSETFROM:+0200", "TZOFFSETTO:+0100", "TZNAME:CET", "DTSTART:19701025T030000",
        "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU", "END:STANDARD", "END:VTIMEZONE"})
    add(out, line);
  return out;
}

std::string calendar_text(const std::vector<CalendarEvent>& events, std::int64_t stamp_unix, std::string_view name) {
  std::string out;
  add(out, "BEGIN:VCALENDAR");
  add(out, "VERSION:2.0");
  add(out, "PRODID:-//Morvik//Tessaro Online//DE");
  add(out, "CALSCALE:GREGORIAN");
  if (!name.empty()) add(out, "X-WR-CALNAME:" + escape_text(name));
  add(out, "X-WR-TIMEZONE:Europe/Berlin");
  out += berlin_time_zone();
  // Formed once, so all events of a calendar carry the same DTSTAMP.
  const std::string stamp = utc_text(stamp_unix);
  for (const CalendarEvent& event : events) add_event(out, event, stamp);
  add(out, "END:VCALENDAR");
  return out;
}

}  // namespace tessaro::agendo::appointments
