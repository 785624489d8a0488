/*
 * Chooses the moment a request runs at: the system clock, unless two environment variables
 * together name a fixed one. The environment is read anew on each call, and its text goes through
 * a parser that checks length, separators, digits and calendar, giving nullopt at the first
 * mismatch.
 */
#include "agendo/module/request_clock.h"

#include <cstdlib>
#include <string>

#include "common/errors.h"

namespace tessaro::agendo {

namespace {

// Exactly `digits` decimal digits at `at`.
std::optional<int> number_at(std::string_view text, std::size_t at, std::size_t digits) {
  // Signs and blanks fail the digit test below, so "+5" is no number; with at most four digits the
  // value cannot overflow.
  if (at + digits > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::optional<DateTime> parse_clock_setting(std::string_view text) {
  // Must come first: the fixed positions below are indexed without a bounds check.
  if (text.size() != 10 && text.size() != 19) return std::nullopt;
  if (text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto year = number_at(text, 0, 4), month = number_at(text, 5, 2), day = number_at(text, 8, 2);
  if (!year || !month || !day) return std::nullopt;
  const auto date = make_date(*year, *month, *day);
  if (!date) return std::nullopt;
  if (text.size() == 10) return date;
  if (text[10] != ' ' || text[13] != ':' || text[16] != ':') return std::nullopt;
  const auto hour = number_at(text, 11, 2), minute = number_at(text, 14, 2), second = number_at(text, 17, 2);
  if (!hour || !minute || !second) return std::nullopt;
  const auto time = make_time(*hour, *minute, *second);
  if (!time) return std::nullopt;
  // Both parts count in days, so 12:00:00 adds 0.5 to the date.
  return DateTime{date->days + time->days};
}

DateTime request_clock() {
  const char* switched_on = std::getenv("TESSARO_TEST_CLOCK");
  // Any value but exactly "1" leaves TESSARO_NOW unread, so a malformed one raises nothing then.
  if (switched_on == nullptr || std::string_view(switched_on) != "1") return current_date_time();
  const char* setting = std::getenv("TESSARO_NOW");
  if (setting == nullptr) return current_date_time();
  const auto moment = parse_clock_setting(setting);
  if (!moment) throw Error("TESSARO_NOW is not a moment of the form yyyy-mm-dd hh:mm:ss");
  return *moment;
}

}  // namespace tessaro::agendo
