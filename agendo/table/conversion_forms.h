#pragma once
// Dates, times and amounts as people type them into the forms, beyond the platform's own forms
// (common/german_format.h), which are all still read. Whatever stays unreadable gives nullopt:
// nothing is guessed.
#include <optional>
#include <string_view>

#include "common/datetime.h"

namespace tessaro::agendo::table {

// The platform's short date forms (d.m.yyyy, d.m.yy, d.m.), and the ISO form yyyy-mm-dd that
// the date pickers of phones send.
std::optional<DateTime> parse_typed_date(std::string_view text, int current_year);

// The platform's time forms (h:m, h:m:s), a point in place of the colon ("9.30"), a full hour
// ("9"), hours and minutes run together ("930", "0930", "1545"), each optionally followed by
// "Uhr" ("9.30 Uhr", "9 Uhr"). Hours 0..23, minutes and seconds 0..59.
std::optional<DateTime> parse_typed_time(std::string_view text);

// A German number (common/german_format.h: parse_float) with an optional currency sign "€" or
// "EUR" before or after it, and blanks (also no-break spaces) around: "1.500,00 €", "EUR 12,50".
std::optional<double> parse_amount(std::string_view text);

// A birthday: a typed date (above) whose two-digit year is never read as a year still to come
// ("3.4.62" in 2026 is 03.04.1962, "3.4.26" is 03.04.2026 until that day has come and 1926
// before). A four-digit year stands as written.
std::optional<DateTime> parse_birthday(std::string_view text, DateTime today);

}  // namespace tessaro::agendo::table
