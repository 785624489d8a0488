#include "agendo/table/conversion_forms.h"

#include <algorithm>
#include <string>

#include "common/german_format.h"
#include "common/text.h"

namespace tessaro::agendo::table {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Blanks as people type and paste them: space, tab, no-break space (U+00A0) and narrow no-break
// space (U+202F).
std::size_t blank_at_front(std::string_view text) {
  if (text.empty()) return 0;
  if (text.front() == ' ' || text.front() == '\t') return 1;
  if (text.starts_with("\xC2\xA0")) return 2;
  if (text.starts_with("\xE2\x80\xAF")) return 3;
  return 0;
}

std::size_t blank_at_back(std::string_view text) {
  if (text.empty()) return 0;
  if (text.back() == ' ' || text.back() == '\t') return 1;
  if (text.ends_with("\xC2\xA0")) return 2;
  if (text.ends_with("\xE2\x80\xAF")) return 3;
  return 0;
}

std::string_view trimmed(std::string_view text) {
  while (const std::size_t n = blank_at_front(text)) text.remove_prefix(n);
  while (const std::size_t n = blank_at_back(text)) text.remove_suffix(n);
  return text;
}

// `text` without `word` at its end (letters compared without regard to case), trimmed.
bool drop_suffix(std::string_view& text, std::string_view word) {
  if (text.size() < word.size() || !iequals(text.substr(text.size() - word.size()), word)) return false;
  text = trimmed(text.substr(0, text.size() - word.size()));
  return true;
}

bool drop_prefix(std::string_view& text, std::string_view word) {
  if (text.size() < word.size() || !iequals(text.substr(0, word.size()), word)) return false;
  text = trimmed(text.substr(word.size()));
  return true;
}

bool all_digits(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), is_digit); }

int number_of(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// yyyy-mm-dd (month and day with one or two digits).
std::optional<DateTime> iso_date(std::string_view text) {
  const std::size_t first = text.find('-');
  if (first != 4) return std::nullopt;
  const std::size_t second = text.find('-', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::string_view year = text.substr(0, first);
  const std::string_view month = text.substr(first + 1, second - first - 1);
  const std::string_view day = text.substr(second + 1);
  if (!all_digits(year) || !all_digits(month) || !all_digits(day) || month.size() > 2 || day.size() > 2)
    return std::nullopt;
  return make_date(number_of(year), number_of(month), number_of(day));
}

// The year as written after the last point of a short date, when it has exactly two digits.
bool has_two_digit_year(std::string_view text) {
  text = trimmed(text);
  const std::size_t point = text.rfind('.');
  return point != std::string_view::npos && text.size() - point - 1 == 2 && all_digits(text.substr(point + 1));
}

}  // namespace

std::optional<DateTime> parse_typed_date(std::string_view text, int current_year) {
  const std::string_view plain = trimmed(text);
  if (auto iso = iso_date(plain)) return iso;
  return parse_short_date(plain, current_year);
}

std::optional<DateTime> parse_typed_time(std::string_view text) {
  std::string_view plain = trimmed(text);
  drop_suffix(plain, "Uhr");
  if (plain.empty()) return std::nullopt;
  if (all_digits(plain)) {
    // "9" and "15" are full hours; "930" and "1545" hours and minutes run together.
    if (plain.size() <= 2) return make_time(number_of(plain), 0, 0);
    if (plain.size() <= 4)
      return make_time(number_of(plain.substr(0, plain.size() - 2)), number_of(plain.substr(plain.size() - 2)), 0);
    return std::nullopt;
  }
  // A point where the platform writes a colon ("9.30", "9.30.15"), but not both in one time.
  std::string colons(plain);
  if (colons.find(':') == std::string::npos) std::replace(colons.begin(), colons.end(), '.', ':');
  return parse_time(colons);
}

std::optional<double> parse_amount(std::string_view text) {
  std::string_view plain = trimmed(text);
  for (const std::string_view sign : {"\xE2\x82\xAC", "EUR"})
    if (drop_suffix(plain, sign) || drop_prefix(plain, sign)) break;
  if (plain.empty()) return std::nullopt;
  return parse_float(plain);
}

std::optional<DateTime> parse_birthday(std::string_view text, DateTime today) {
  const CivilDate now = civil_date(today);
  std::optional<DateTime> date = parse_typed_date(text, now.year);
  if (!date || *date <= date_part(today) || !has_two_digit_year(text)) return date;
  const CivilDate typed = civil_date(*date);
  return make_date(typed.year - 100, typed.month, typed.day);
}

}  // namespace tessaro::agendo::table
