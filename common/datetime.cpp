/*
 * Converts between calendar dates, clock times and the day count that a DateTime holds as a
 * double. make_date and make_time build values and answer nullopt for parts out of range. The
 * functions that take a DateTime apart first pass it through split, which cuts it into a whole day
 * and milliseconds, so they agree on how a value near midnight rounds. Calendar arithmetic runs on
 * days from 1970, and kUnixEpochDay shifts between that count and the office's.
 */
#include "common/datetime.h"

#include <cmath>
#include <ctime>

namespace tessaro {

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;
// Days from 01.01.1970 to 30.12.1899, the day 0 of the office's day numbers.
constexpr std::int64_t kUnixEpochDay = 25'569;

// Days since 01.01.1970 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the previous year, so the leap day is the last day of
  // a counted year and shifts no later month.
  y -= m <= 2;
  // Integer division cuts toward zero, so negative years are moved down first: y = -1 gives era -1
  // and year 399 of that era.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

CivilDate civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // The leap days passed so far are taken out before dividing by 365. Day 1460 is the 29 February
  // that ends the fourth year: (1460 - 1) / 365 still gives 3.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts from March: 0 is March, 9 is December, 10 is January.
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return CivilDate{static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be 1..12 here; make_date tests it earlier in the same condition, before this
  // call is reached.
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// The value split into its day and the milliseconds of that day. As in the office's programs a
// negative value counts its fraction forward from the (earlier) day: -1.25 is 29.12.1899 06:00.
struct Split {
  std::int64_t day = 0;
  std::int64_t ms = 0;
};

Split split(DateTime value) {
  // NaN, infinities and values beyond ten million days read as day 0 at midnight, which keeps the
  // casts below in range.
  if (!std::isfinite(value.days) || std::fabs(value.days) > 1e7) return {};
  const double whole = std::trunc(value.days);
  auto day = static_cast<std::int64_t>(whole);
  // The distance from the whole day is taken without its sign. For -1.25 the day is -1 and 0.25
  // gives 21,600,000 ms, which is 06:00.
  auto ms = static_cast<std::int64_t>(std::llround(std::fabs(value.days - whole) * kMsPerDay));
  if (ms >= kMsPerDay) {  // rounding reached the next day
    ms -= kMsPerDay;
    day += value.days < 0 ? -1 : 1;
  }
  return {day, ms};
}

}  // namespace

std::optional<DateTime> make_date(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month))
    return std::nullopt;
  const std::int64_t days =
      days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + kUnixEpochDay;
  return DateTime{static_cast<double>(days)};
}

std::optional<DateTime> make_time(int hour, int minute, int second, int millisecond) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 ||
      millisecond > 999)
    return std::nullopt;
  // 16:40:12.345 becomes 60,012,345 ms, which is then divided by the length of a day.
  const std::int64_t ms = ((hour * 60 + minute) * 60 + second) * 1000LL + millisecond;
  return DateTime{static_cast<double>(ms) / kMsPerDay};
}

CivilDate civil_date(DateTime value) { return civil_date_of_day(split(value).day); }

CivilDate civil_date_of_day(std::int64_t day) { return civil_from_days(day - kUnixEpochDay); }

ClockTime clock_time(DateTime value) {
  const std::int64_t ms = split(value).ms;
  return ClockTime{static_cast<int>(ms / 3'600'000), static_cast<int>(ms / 60'000 % 60),
                   static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000)};
}

// The second "+ 7) % 7" keeps the result in 0..6 for days before 1899: day -8 gives -2, then 5, a
// Friday. Day 46370 gives 1, a Monday.
int day_of_week(DateTime value) {
  // Day 0 (30.12.1899) was a Saturday.
  return static_cast<int>(((split(value).day + 6) % 7 + 7) % 7);
}

DateTime date_part(DateTime value) { return DateTime{static_cast<double>(split(value).day)}; }

DateTime time_part(DateTime value) { return DateTime{static_cast<double>(split(value).ms) / kMsPerDay}; }

// A fraction that rounds to 0 ms counts as no time of day.
bool has_time_of_day(DateTime value) { return split(value).ms != 0; }

DateTime current_date_time() {
  timespec now{};
  // The clock is read once, so date, time and milliseconds belong to the same instant.
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  const auto date = make_date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  // A leap second (tm_sec 60) counts as the last second of its minute.
  const auto time = make_time(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                              static_cast<int>(now.tv_nsec / 1'000'000));
  return DateTime{(date ? date->days : 0.0) + (time ? time->days : 0.0)};
}

}  // namespace tessaro
