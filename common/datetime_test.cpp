/*
 * Checks the day counting against fixed day numbers, the refusal of bad parts, the splitting of
 * values into date and time, and day numbers outside the years 1 to 9999. Most expectations are
 * exact, as whole days and halves have an exact double. The tests share no state, and the last one
 * reads the real system clock.
 */
#include "common/datetime.h"

#include <gtest/gtest.h>

namespace tessaro {
namespace {

TEST(DateTime, DayNumbersOfTheOfficeDatabase) {
  struct Case {
    int year, month, day;
    double days;
  };
  // 1.1.1900 is day 2 and 1.3.1900 is day 61. The 59 days between them show that 1900 has no 29
  // February.
  static constexpr Case kCases[] = {
      {1899, 12, 30, 0},     {1899, 12, 31, 1},    {1900, 1, 1, 2},    {1900, 3, 1, 61},
      {2026, 12, 14, 46370}, {2000, 2, 29, 36585}, {1, 1, 1, -693593}, {9999, 12, 31, 2958465},
  };
  for (const Case& c : kCases) {
    const auto date = make_date(c.year, c.month, c.day);
    // The assertion ends the test before an empty optional would be dereferenced below.
    ASSERT_TRUE(date) << c.year << "-" << c.month << "-" << c.day;
    EXPECT_EQ(date->days, c.days) << c.year << "-" << c.month << "-" << c.day;
    // The way back must give the same date, so each row checks both directions.
    EXPECT_EQ(civil_date(*date), (CivilDate{c.year, c.month, c.day}));
  }
}

TEST(DateTime, InvalidDatesAndTimesAreRejected) {
  // 2025 is no leap year; the same day in 2024 is accepted below.
  EXPECT_FALSE(make_date(2025, 2, 29));
  EXPECT_FALSE(make_date(2026, 13, 1));
  EXPECT_FALSE(make_date(2026, 4, 31));
  EXPECT_FALSE(make_date(0, 1, 1));
  EXPECT_FALSE(make_date(10000, 1, 1));
  EXPECT_TRUE(make_date(2024, 2, 29));
  EXPECT_FALSE(make_time(24, 0, 0));
  EXPECT_FALSE(make_time(12, 60, 0));
  EXPECT_FALSE(make_time(12, 0, 0, 1000));
}

TEST(DateTime, PartsOfAPointInTime) {
  const DateTime noon{46370.5};  // Monday 14.12.2026 12:00
  EXPECT_EQ(civil_date(noon), (CivilDate{2026, 12, 14}));
  EXPECT_EQ(clock_time(noon), (ClockTime{12, 0, 0, 0}));
  EXPECT_EQ(day_of_week(noon), 1);
  EXPECT_EQ(day_of_week(DateTime{0}), 6);  // 30.12.1899 was a Saturday
  EXPECT_EQ(date_part(noon).days, 46370);
  EXPECT_EQ(time_part(noon).days, 0.5);
  EXPECT_TRUE(has_time_of_day(noon));
  EXPECT_FALSE(has_time_of_day(DateTime{46370}));

  const auto time = make_time(16, 40, 12, 345);
  ASSERT_TRUE(time);
  // Adding the day number costs the fraction some low bits; rounding to the millisecond in
  // clock_time brings back the exact parts.
  EXPECT_EQ(clock_time(DateTime{46370 + time->days}), (ClockTime{16, 40, 12, 345}));
  // Just below midnight rounds to the next day, not to 24:00.
  EXPECT_EQ(clock_time(DateTime{46370.9999999999}), (ClockTime{0, 0, 0, 0}));
  // The value lies about 0.009 ms before midnight, so the date must move on together with the
  // clock.
  EXPECT_EQ(civil_date(DateTime{46370.9999999999}), (CivilDate{2026, 12, 15}));
}

TEST(DateTime, NegativeDaysCountTheFractionForward) {
  // -1.25 is 29.12.1899 06:00, as the office's programs read it.
  EXPECT_EQ(civil_date(DateTime{-1.25}), (CivilDate{1899, 12, 29}));
  EXPECT_EQ(clock_time(DateTime{-1.25}), (ClockTime{6, 0, 0, 0}));
}

TEST(DateTime, DatesOfWholeDayNumbersOutsideTheCalendarRange) {
  EXPECT_EQ(civil_date_of_day(0), (CivilDate{1899, 12, 30}));
  EXPECT_EQ(civil_date_of_day(46370), (CivilDate{2026, 12, 14}));
  EXPECT_EQ(civil_date_of_day(-693593), (CivilDate{1, 1, 1}));
  // The day before 1.1.0001 falls in year 0, which make_date refuses but this conversion still
  // names.
  EXPECT_EQ(civil_date_of_day(-693594), (CivilDate{0, 12, 31}));
  EXPECT_EQ(civil_date_of_day(2958466), (CivilDate{10000, 1, 1}));
}

TEST(DateTime, CurrentDateTimeIsPlausible) {
  const DateTime now = current_date_time();
  EXPECT_GT(now.days, make_date(2020, 1, 1)->days);
}

}  // namespace
}  // namespace tessaro
