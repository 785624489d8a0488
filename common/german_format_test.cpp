/*
 * Runs the German formatting and parsing functions against tables of inputs and expected results.
 * A local Case struct pairs each input with its result and a loop walks the rows; in the parser
 * tables nullopt marks a text that must be rejected. The date parsers get the current year as a
 * fixed number, so results do not depend on the day of the run. Two checks feed a formatter's
 * output back into its parser.
 */
#include "common/german_format.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tessaro {
namespace {

// Adds the date's whole day count and the time's day fraction: 14.12.2026 16:40:12 becomes 46370 +
// 60012/86400. Both optionals are dereferenced unchecked, so the arguments must form a valid date
// and time.
DateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return DateTime{make_date(y, mo, d)->days + make_time(h, mi, s)->days};
}

TEST(GermanFormat, DatesAndTimes) {
  const DateTime when = at(2026, 12, 14, 16, 40, 12);
  EXPECT_EQ(format_short_date(when), "14.12.2026");
  EXPECT_EQ(format_long_time(when), "16:40:12");
  EXPECT_EQ(format_date_time(when), "14.12.2026 16:40:12");
  EXPECT_EQ(format_date_time(at(2026, 12, 14)), "14.12.2026");
  EXPECT_EQ(format_long_day(when), "Montag 14-Dez-26");
  EXPECT_EQ(format_short_day(when), "Mo, 14.12.26");
  EXPECT_EQ(format_hh_mm(when), "16:40");
  EXPECT_EQ(format_short_date(at(2027, 3, 5)), "05.03.2027");
  EXPECT_EQ(format_long_time(at(2027, 3, 5, 7, 5, 9)), "07:05:09");
}

// Seven days in a row, 13 to 19 December, reach each weekday name once in both forms; the loop
// further down covers the months.
TEST(GermanFormat, DayAndMonthNames) {
  struct Case {
    int day;
    const char* long_form;
    const char* short_form;
  };
  // 13.12.2026 is a Sunday.
  static constexpr Case kCases[] = {
      {13, "Sonntag 13-Dez-26", "So, 13.12.26"},    {14, "Montag 14-Dez-26", "Mo, 14.12.26"},
      {15, "Dienstag 15-Dez-26", "Di, 15.12.26"},   {16, "Mittwoch 16-Dez-26", "Mi, 16.12.26"},
      {17, "Donnerstag 17-Dez-26", "Do, 17.12.26"}, {18, "Freitag 18-Dez-26", "Fr, 18.12.26"},
      {19, "Samstag 19-Dez-26", "Sa, 19.12.26"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(format_long_day(at(2026, 12, c.day)), c.long_form);
    EXPECT_EQ(format_short_day(at(2026, 12, c.day)), c.short_form);
  }
  static constexpr const char* kMonths[] = {"Jan", "Feb", "M\xC3\xA4r", "Apr", "Mai", "Jun",
                                            "Jul", "Aug", "Sep",        "Okt", "Nov", "Dez"};
  for (int m = 1; m <= 12; ++m)
    EXPECT_NE(format_long_day(at(2026, m, 1)).find(std::string("01-") + kMonths[m - 1] + "-26"), std::string::npos);
}

// Dates as the platform's conversion reads them, in the year 2026.
TEST(GermanFormat, ParseDates) {
  struct Case {
    const char* text;
    std::optional<double> days;
  };
  // 46370 is 14.12.2026 counted in days from 30.12.1899. Years of one or three digits and a day of
  // three digits are among the rejected rows, so digit counts matter as well as ranges.
  const Case kCases[] = {
      {"14.12.2026", 46370},
      {" 14.12.2026 ", 46370},
      {"1.2.2026", make_date(2026, 2, 1)->days},
      {"14.12.26", 46370},
      // Two-digit years: the 50 years before and after 2026.
      {"1.1.49", make_date(2049, 1, 1)->days},
      {"1.1.75", make_date(2075, 1, 1)->days},
      {"1.1.76", make_date(1976, 1, 1)->days},
      {"1.1.99", make_date(1999, 1, 1)->days},
      {"1.1.00", make_date(2000, 1, 1)->days},
      // Day and month alone: this year.
      {"14.12.", 46370},
      {"14.12", 46370},
      {" 1.2. ", make_date(2026, 2, 1)->days},
      {"29.02.", std::nullopt},  // 2026 has no 29 February
      {"29.02.2024", make_date(2024, 2, 29)->days},
      {"32.13.2026", std::nullopt},
      {"29.02.2025", std::nullopt},
      {"00.00.0000", std::nullopt},
      {"14.", std::nullopt},
      {"14.12.x", std::nullopt},
      {"", std::nullopt},
      {"14.12.2026x", std::nullopt},
      {"14-12-2026", std::nullopt},
      {"a.b.c", std::nullopt},
      {"14.12.2026 10:00", std::nullopt},
      {"114.12.2026", std::nullopt},
      {"14.12.226", std::nullopt},
      {"14.12.6", std::nullopt},
  };
  for (const Case& c : kCases) {
    const auto parsed = parse_short_date(c.text, 2026);
    // ASSERT leaves the test at the first row whose outcome differs, so c.days is dereferenced
    // below only when both optionals hold a value.
    ASSERT_EQ(parsed.has_value(), c.days.has_value()) << c.text;
    if (parsed) {
      EXPECT_EQ(parsed->days, *c.days) << c.text;
    }
  }
  // The window moves with the current year.
  EXPECT_EQ(parse_short_date("1.1.76", 2030)->days, make_date(2076, 1, 1)->days);
  EXPECT_EQ(parse_short_date("14.12.", 2027)->days, make_date(2027, 12, 14)->days);
}

TEST(GermanFormat, ParseTimesAndDateTimes) {
  struct Case {
    const char* text;
    std::optional<ClockTime> time;
  };
  // The fourth ClockTime member counts milliseconds: ".5" after the seconds is 500. Minutes are
  // required, so "12" fails, and "12:005" fails for its three digits although the value is in
  // range.
  const Case kCases[] = {
      {"16:40:12", ClockTime{16, 40, 12}},
      {"9:05", ClockTime{9, 5, 0}},
      {"9:5", ClockTime{9, 5, 0}},
      {"09:05:3", ClockTime{9, 5, 3}},
      {"9:05:3", ClockTime{9, 5, 3}},
      {" 7:0 ", ClockTime{7, 0, 0}},
      {"9:05:01.5", ClockTime{9, 5, 1, 500}},
      {"24:00", std::nullopt},
      {"12:60", std::nullopt},
      {"12:5:60", std::nullopt},
      {"12", std::nullopt},
      {"12:", std::nullopt},
      {"12:005", std::nullopt},
      {"12:00:00 Uhr", std::nullopt},
  };
  for (const Case& c : kCases) {
    const auto parsed = parse_time(c.text);
    ASSERT_EQ(parsed.has_value(), c.time.has_value()) << c.text;
    if (parsed) {
      // Compared as clock parts, not as day fractions, since a time such as 9:05 has no exact
      // binary fraction.
      EXPECT_EQ(clock_time(*parsed), *c.time) << c.text;
    }
  }
  EXPECT_EQ(parse_date_time("14.12.2026 16:40:12", 2026)->days, at(2026, 12, 14, 16, 40, 12).days);
  EXPECT_EQ(parse_date_time("14.12.2026", 2026)->days, 46370);
  // A time alone has no day part: 10:30 is 0.4375.
  EXPECT_EQ(parse_date_time("10:30", 2026)->days, make_time(10, 30, 0)->days);
  EXPECT_EQ(parse_date_time("15.12. 9:5", 2026)->days, at(2026, 12, 15, 9, 5, 0).days);
  EXPECT_EQ(parse_date_time(" 15.12.26  9:05:3 ", 2026)->days, at(2026, 12, 15, 9, 5, 3).days);
  EXPECT_FALSE(parse_date_time("14.12.2026 25:00", 2026));
  EXPECT_FALSE(parse_date_time("14.12.2026x10:00", 2026));
  // What the formats write reads back.
  const DateTime when = at(2026, 12, 14, 16, 40, 12);
  EXPECT_EQ(parse_date_time(format_date_time(when), 2026)->days, when.days);
}

TEST(GermanFormat, ParseIntegers) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> value;
  };
  // The smallest value is written as a difference because 2147483648 alone does not fit a 32-bit
  // int. A blank after the digits is rejected here, while the date, time and float parsers accept
  // one.
  static constexpr Case kCases[] = {
      {"42", 42},
      {"  42", 42},
      {"-7", -7},
      {"+7", 7},
      {"0", 0},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"4 2", std::nullopt},
      {"42 ", std::nullopt},
      {"4.2", std::nullopt},
      {"abc", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const Case& c : kCases) EXPECT_EQ(parse_integer(c.text), c.value) << c.text;
}

TEST(GermanFormat, ParseFloats) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  // Each point must be followed by exactly three digits and stand before the comma: "1.500" is
  // 1500, "1.50,5" and "1,500.000" fail. The first group has one to three digits, so "1234.567"
  // fails too.
  static constexpr Case kCases[] = {
      {"1234,5", 1234.5},
      {"1.234,5", 1234.5},
      {"1.234.567,89", 1234567.89},
      {"-3", -3},
      {" 0,25 ", 0.25},
      {",5", 0.5},
      {"1,5E3", 1500},
      // A point groups thousands, as the pages show numbers; one that cannot is malformed.
      {"1.500", 1500},
      {"1.500.000", 1500000},
      {"1.500,00", 1500},
      {"1,5", 1.5},
      {"-12.000,5", -12000.5},
      {"999.999", 999999},
      {"1.5", std::nullopt},
      {"1234.5", std::nullopt},
      {"12.34", std::nullopt},
      {"1.2345", std::nullopt},
      {".500", std::nullopt},
      {"1234.567", std::nullopt},
      {"1.500.00", std::nullopt},
      {"1.50,5", std::nullopt},
      {"1,500.000", std::nullopt},
      {"1.", std::nullopt},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"1,2,3", std::nullopt},
      {"12 €", std::nullopt},
      {"1e", std::nullopt},
      {"-", std::nullopt},
  };
  for (const Case& c : kCases) EXPECT_EQ(parse_float(c.text), c.value) << c.text;
}

TEST(GermanFormat, Floats) {
  struct Case {
    double value;
    const char* text;
  };
  // Unlike currency, these texts have no thousands points: 1000000 stays ungrouped. 1e20 takes the
  // exponent form, with a capital E and no plus sign.
  static constexpr Case kCases[] = {
      {1234.5, "1234,5"},   {0, "0"},
      {-3, "-3"},           {0.1, "0,1"},
      {1000000, "1000000"}, {0.00012, "0,00012"},
      {1e20, "1E20"},       {12.345678, "12,345678"},
      {-0.5, "-0,5"},
  };
  for (const Case& c : kCases) EXPECT_EQ(format_float(c.value), c.text) << c.value;
  // The sum is 0.30000000000000004, which needs 17 significant digits; exact equality shows that
  // none is lost on the way out and back.
  EXPECT_EQ(parse_float(format_float(0.1 + 0.2)), 0.1 + 0.2);
}

TEST(GermanFormat, Currency) {
  struct Case {
    double value;
    const char* text;
  };
  // Rounding has two steps: 1234567.89 becomes 1234567.9 at eight significant digits and then
  // prints ",90". A half goes up in 0.125, which gives 0,13, and a negative amount that rounds to
  // zero loses its minus sign.
  static constexpr Case kCases[] = {
      {1234.5, "1.234,50 \xE2\x82\xAC"}, {1234567.89, "1.234.567,90 \xE2\x82\xAC"},
      {0, "0,00 \xE2\x82\xAC"},          {-3, "-3,00 \xE2\x82\xAC"},
      {0.125, "0,13 \xE2\x82\xAC"},      {999.995, "1.000,00 \xE2\x82\xAC"},
      {-0.001, "0,00 \xE2\x82\xAC"},     {12345678901.0, "12.345.679.000,00 \xE2\x82\xAC"},
      {100, "100,00 \xE2\x82\xAC"},      {-1234.5, "-1.234,50 \xE2\x82\xAC"},
  };
  for (const Case& c : kCases) EXPECT_EQ(format_currency(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace tessaro
