#pragma once
// Points in time as the office database counts them: days since 30.12.1899 with the time of
// day as the fraction (14.12.2026 12:00 is 46370.5). Dates carry no fraction, times no whole days.
#include <compare>
#include <cstdint>
#include <optional>

namespace tessaro {

struct CivilDate {
  int year = 1899;
  int month = 12;
  int day = 30;
  friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

struct ClockTime {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  friend bool operator==(const ClockTime&, const ClockTime&) = default;
};

struct DateTime {
  double days = 0.0;  // 0 = 30.12.1899 00:00
  friend auto operator<=>(const DateTime&, const DateTime&) = default;
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// Valid calendar dates only (years 1..9999); nullopt otherwise.
std::optional<DateTime> make_date(int year, int month, int day);
std::optional<DateTime> make_time(int hour, int minute, int second, int millisecond = 0);

CivilDate civil_date(DateTime value);  // the date part
// The calendar date of a whole day number (days since 30.12.1899; proleptic Gregorian, any year,
// also outside 1..9999, as damaged tables may hold).
CivilDate civil_date_of_day(std::int64_t day);
ClockTime clock_time(DateTime value);  // the time part, rounded to the millisecond
int day_of_week(DateTime value);       // 0 = Sunday ... 6 = Saturday
DateTime date_part(DateTime value);    // time of day dropped
DateTime time_part(DateTime value);    // date dropped (fraction of the day only)
bool has_time_of_day(DateTime value);  // the fraction is not zero (to the millisecond)

// The system clock in local time.
DateTime current_date_time();

}  // namespace tessaro
