/*
 * Converts posted text in two steps: the form says whether the field counts, then a parser returns
 * an optional. The functions differ in what an empty optional leads to: a missing field gives the
 * caller's default, while unreadable text either throws or turns into a fallback.
 */
#include "agendo/module/request_fields.h"

#include <string>

#include "common/errors.h"
#include "common/german_format.h"

namespace tessaro::agendo {

namespace {

// Being noreturn, it lets callers dereference their optional on the next line. A posted "abc"
// gives "'abc' is not a valid integer value".
[[noreturn]] void reject(std::string_view text, std::string_view kind) {
  throw ConversionError("'" + std::string(text) + "' is not a valid " + std::string(kind));
}

}  // namespace

std::int64_t integer_field(const web::FormFields& form, std::string_view name, std::int64_t absent) {
  const auto text = form.present(name);
  if (!text) return absent;
  const auto number = parse_integer(*text);
  if (!number) reject(*text, "integer value");
  return *number;
}

DateTime date_field(const web::FormFields& form, std::string_view name, DateTime absent, DateTime today) {
  const auto text = form.present(name);
  if (!text) return absent;
  // Only the year of `today` is handed on, so its month and day have no influence.
  const auto date = parse_short_date(*text, civil_date(today).year);
  if (!date) reject(*text, "date");
  return *date;
}

DateTime date_time_field(const web::FormFields& form, std::string_view name, DateTime absent, DateTime today) {
  const auto text = form.present(name);
  if (!text) return absent;
  const auto when = parse_date_time(*text, civil_date(today).year);
  if (!when) reject(*text, "date and time");
  return *when;
}

DateTime date_field_or(const web::FormFields& form, std::string_view name, DateTime absent, DateTime invalid,
                       DateTime today) {
  const auto text = form.present(name);
  if (!text) return absent;
  return parse_short_date(*text, civil_date(today).year).value_or(invalid);
}

// Callers cannot tell a missing field from an unreadable one here.
std::optional<std::int64_t> integer_if_valid(const web::FormFields& form, std::string_view name) {
  const auto text = form.present(name);
  if (!text) return std::nullopt;
  const auto number = parse_integer(*text);
  if (!number) return std::nullopt;
  return *number;
}

}  // namespace tessaro::agendo
