#pragma once
// iCalendar (RFC 5545) text of the appointments, for the phone's calendar: one VCALENDAR with the
// time zone Europe/Berlin (the office's wall clock, in which Termin.db keeps its times) and a
// VEVENT per appointment. Lines end with CR LF and are folded at 75 octets, never inside a UTF-8
// character; texts are escaped.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"

namespace tessaro::agendo::appointments {

inline constexpr std::string_view kCalendarContentType = "text/calendar; charset=utf-8";

struct CalendarEvent {
  std::string uid;    // stable per appointment
  DateTime day;       // the appointment's day
  bool timed = true;  // false: an all-day event (the appointment has no start time)
  DateTime start;     // time of day (timed events)
  DateTime end;       // time of day; not after start: the default duration
  std::string summary;
  std::string location;     // may be empty
  std::string description;  // may be empty
};

// An event with no end, or one not after its start, lasts this long.
inline constexpr double kDefaultDurationDays = 1.0 / 24;

// A TEXT value escaped: "\" ";" "," as "\\" "\;" "\,", a line break (CR LF, LF or CR) as "\n",
// other control characters as blanks.
std::string escape_text(std::string_view text);
// One content line (without its line end) folded: at most 75 octets per line, continuation lines
// beginning with a blank, each line ended by CR LF; a UTF-8 character is never split.
std::string folded_line(std::string_view line);
// The VTIMEZONE of Europe/Berlin: CET, and CEST from the last Sunday of March to the last Sunday
// of October.
std::string berlin_time_zone();
// A whole calendar. `stamp_unix`: the moment it was made (DTSTAMP, UTC); `name`: X-WR-CALNAME.
std::string calendar_text(const std::vector<CalendarEvent>& events, std::int64_t stamp_unix, std::string_view name);

}  // namespace tessaro::agendo::appointments
