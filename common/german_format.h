#pragma once
// German text forms of dates, times and numbers, exactly as the office's Windows settings give
// them. No dependence on the machine's installed locales.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/datetime.h"

namespace tessaro {

std::string format_short_date(DateTime value);  // "14.12.2026"
std::string format_long_time(DateTime value);   // "16:40:12"
std::string format_date_time(DateTime value);   // "14.12.2026 16:40:12"; "14.12.2026" at midnight
std::string format_long_day(DateTime value);    // "dddd dd-mmm-yy": "Montag 14-Dez-26"
std::string format_short_day(DateTime value);   // "ddd, dd.mm.yy": "Mo, 14.12.26"
std::string format_hh_mm(DateTime value);       // "16:40"

// Parsing as the platform's conversions read dates and times: a text that is not a valid date /
// time gives nullopt (32.13.2026, 29.02.2025, 00.00.0000 and 24:00 are rejected). Surrounding
// blanks are allowed. `current_year` is the year of the request's today.
// Short date: d.m.yyyy, d.m.yy (two-digit years in the 50-year window around the current year:
// in 2026 76..99 -> 1976..1999, 00..75 -> 2000..2075), or d.m. / d.m (the current year).
std::optional<DateTime> parse_short_date(std::string_view text, int current_year);
// Time: h:m or h:m:s (optionally .zzz), each part one or two digits ("9:5" is 09:05:00).
std::optional<DateTime> parse_time(std::string_view text);
// Date with an optional time after a blank, or a time alone.
std::optional<DateTime> parse_date_time(std::string_view text, int current_year);

// Whole numbers as the platform's integer conversion takes them: optional blanks before, optional
// sign, decimal digits, the value within 32 bits; anything else gives nullopt.
std::optional<std::int32_t> parse_integer(std::string_view text);
// Floating-point numbers in German form as the pages show them: "," is the decimal separator, "."
// groups thousands ("1234,5" and "1.234,5" are 1234.5, "1.500" is 1500, "1.234.567,89" as
// written); a point that cannot group thousands ("1.5", "1234.5") makes the text malformed.
std::optional<double> parse_float(std::string_view text);

// Decimal text of a floating-point value, German style, shortest form that reads back ("1234,5").
std::string format_float(double value);
// Currency: rounded to 8 significant digits, then 2 decimals, thousands points, " €":
// 1234.5 -> "1.234,50 €", 1234567.89 -> "1.234.567,90 €", 0 -> "0,00 €", -3 -> "-3,00 €".
std::string format_currency(double value);

}  // namespace tessaro
