/*
 * Writes and reads dates, times, numbers and euro amounts in their German form. The date and time
 * writers take a DateTime apart with the functions of common/datetime.h and append zero-padded
 * digits. The readers are built from take_ helpers that cut what they recognise from the front of
 * a view, and the parse functions answer nullopt unless the whole text is used up. Numbers are
 * written from a Decimal, the shortest digits that read back as the same double, so no binary
 * noise shows. No state is kept: the current year comes from the caller.
 */
#include "common/german_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace tessaro {

namespace {

// Indexed by day_of_week, so Sunday must stay first.
constexpr std::array<const char*, 7> kLongDayNames = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                                                      "Donnerstag", "Freitag", "Samstag"};
constexpr std::array<const char*, 7> kShortDayNames = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
// Indexed by month - 1. The umlaut stands as its two UTF-8 bytes, and the hex escape ends before
// the "r" because that is no hex digit.
constexpr std::array<const char*, 12> kShortMonthNames = {"Jan", "Feb", "M\xC3\xA4r", "Apr", "Mai", "Jun",
                                                          "Jul", "Aug", "Sep",        "Okt", "Nov", "Dez"};

// As printf's "%0*d": zero-padded to `width` characters, the sign counted.
void append_digits(std::string& out, int value, int width) {
  char buffer[16];
  const bool negative = value < 0;
  // Negated as unsigned, because the smallest int has no positive counterpart and negating it as
  // int would overflow.
  const unsigned magnitude = negative ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  char* end = std::to_chars(buffer, buffer + sizeof buffer, magnitude).ptr;
  if (negative) out.push_back('-');
  // A value of -5 at width 4 gives "-005". A number longer than the width is written in full.
  for (auto pad = width - (end - buffer) - (negative ? 1 : 0); pad > 0; --pad) out.push_back('0');
  out.append(buffer, static_cast<std::size_t>(end - buffer));
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads 1..max_digits decimal digits from the front of `text`.
std::optional<int> take_number(std::string_view& text, std::size_t max_digits, std::size_t* digits_read = nullptr) {
  std::size_t n = 0;
  int value = 0;
  while (n < text.size() && n < max_digits && is_digit(text[n])) value = value * 10 + (text[n++] - '0');
  // A run of digits longer than max_digits is refused, not cut: "123" with a limit of 2 does not
  // read as 12. On failure the text is left as it was.
  if (n == 0 || (n < text.size() && is_digit(text[n]))) return std::nullopt;
  text.remove_prefix(n);
  if (digits_read) *digits_read = n;
  return value;
}

// Consumes the character only when it is there, so callers can use it for required and for
// optional separators.
bool take_char(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

// Digits and decimal exponent of a value: value = 0.d1d2d3... * 10^exponent.
struct Decimal {
  bool negative = false;
  std::string digits;  // no leading zeros; empty for 0
  // 12.5 is held as the digits "125" with exponent 2.
  int exponent = 0;
};

// The shortest digits that read back as `value`.
Decimal shortest_decimal(double value) {
  Decimal d;
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  if (!text.empty() && text.front() == '-') {
    d.negative = true;
    text.remove_prefix(1);
  }
  // For 12.5 the text is "1.25e+01": the mantissa gives "125" and the exponent 1.
  const std::size_t e = text.find('e');
  const std::string_view mantissa = text.substr(0, e);
  int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  for (char c : mantissa)
    if (is_digit(c)) d.digits.push_back(c);
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  // Scientific form has one digit before the point and Decimal has none, hence one more: 1.25 *
  // 10^1 is 0.125 * 10^2.
  d.exponent = exponent + 1;
  // Zero loses its sign here, so -0.0 is written as "0".
  if (d.digits.empty()) d.negative = false, d.exponent = 0;
  return d;
}

// The integer part and `decimals` fraction digits of d, rounded half away from zero.
std::pair<std::string, std::string> round_fixed(const Decimal& d, int decimals) {
  // All digits up to the wanted position, as one string with an implied point.
  const int keep = d.exponent + decimals;  // number of significant digits kept
  std::string digits = d.digits;
  // The value is below a tenth of the last wanted place, so it cannot round up to it.
  if (keep < 0) return {"0", std::string(static_cast<std::size_t>(decimals), '0')};
  // keep may be 0, and then the first digit alone decides: 0.006 with two decimals keeps no digits
  // but rounds up to 0.01.
  bool round_up = static_cast<int>(digits.size()) > keep && digits[static_cast<std::size_t>(keep)] >= '5';
  if (static_cast<int>(digits.size()) > keep) digits.resize(static_cast<std::size_t>(keep));
  // Short numbers are filled up to the wanted place: 5 with two decimals becomes "500".
  digits.append(static_cast<std::size_t>(keep) - digits.size(), '0');
  if (round_up) {
    int i = static_cast<int>(digits.size()) - 1;
    // Carries through trailing nines.
    for (; i >= 0; --i) {
      if (digits[static_cast<std::size_t>(i)] == '9') {
        digits[static_cast<std::size_t>(i)] = '0';
      } else {
        ++digits[static_cast<std::size_t>(i)];
        break;
      }
    }
    // The carry ran out of the front, or no digits were kept: 9.999 goes from "999" over "000" to
    // "1000", which is 10.00.
    if (i < 0) digits.insert(digits.begin(), '1');
  }
  // digits now holds the value * 10^decimals as an integer.
  if (static_cast<int>(digits.size()) <= decimals)
    digits.insert(0, static_cast<std::size_t>(decimals) - digits.size() + 1, '0');
  const std::size_t point = digits.size() - static_cast<std::size_t>(decimals);
  std::string whole = digits.substr(0, point);
  const std::size_t first = whole.find_first_not_of('0');
  // At least one digit remains before the decimal comma.
  whole = first == std::string::npos ? "0" : whole.substr(first);
  return {whole, digits.substr(point)};
}

std::string group_thousands(const std::string& whole) {
  std::string out;
  const std::size_t n = whole.size();
  for (std::size_t i = 0; i < n; ++i) {
    // A point goes before a digit when a multiple of three digits is left: "1234567" becomes
    // "1.234.567". The text must hold digits without a sign, as round_fixed gives them.
    if (i > 0 && (n - i) % 3 == 0) out.push_back('.');
    out.push_back(whole[i]);
  }
  return out;
}

}  // namespace

std::string format_short_date(DateTime value) {
  const CivilDate d = civil_date(value);
  std::string out;
  append_digits(out, d.day, 2);
  out.push_back('.');
  append_digits(out, d.month, 2);
  out.push_back('.');
  append_digits(out, d.year, 4);
  return out;
}

std::string format_long_time(DateTime value) {
  const ClockTime t = clock_time(value);
  std::string out;
  append_digits(out, t.hour, 2);
  out.push_back(':');
  append_digits(out, t.minute, 2);
  out.push_back(':');
  append_digits(out, t.second, 2);
  return out;
}

std::string format_date_time(DateTime value) {
  std::string out = format_short_date(value);
  // Midnight is not written, so a date without a time and the same date at 00:00 look alike.
  if (has_time_of_day(value)) {
    out.push_back(' ');
    out += format_long_time(value);
  }
  return out;
}

// 46370.5 gives "Montag 14-Dez-26".
std::string format_long_day(DateTime value) {
  const CivilDate d = civil_date(value);
  std::string out = kLongDayNames[static_cast<std::size_t>(day_of_week(value))];
  out.push_back(' ');
  append_digits(out, d.day, 2);
  out.push_back('-');
  out += kShortMonthNames[static_cast<std::size_t>(d.month - 1)];
  out.push_back('-');
  append_digits(out, d.year % 100, 2);
  return out;
}

// 46370.5 gives "Mo, 14.12.26".
std::string format_short_day(DateTime value) {
  const CivilDate d = civil_date(value);
  std::string out = kShortDayNames[static_cast<std::size_t>(day_of_week(value))];
  out += ", ";
  append_digits(out, d.day, 2);
  out.push_back('.');
  append_digits(out, d.month, 2);
  out.push_back('.');
  append_digits(out, d.year % 100, 2);
  return out;
}

// Seconds are cut, not rounded: 16:40:59 gives "16:40".
std::string format_hh_mm(DateTime value) {
  const ClockTime t = clock_time(value);
  std::string out;
  append_digits(out, t.hour, 2);
  out.push_back(':');
  append_digits(out, t.minute, 2);
  return out;
}

namespace {

// A two-digit year as the platform reads it: within the 50 years before and after the current
// year (in 2026: 76..99 -> 1976..1999, 00..75 -> 2000..2075).
int windowed_year(int two_digits, int current_year) {
  const int base = current_year - 50;
  // The year is first placed in the century of the window's start. In 2026 the window starts at
  // 1976: 26 gives 1926, which lies before it and so becomes 2026.
  int year = base / 100 * 100 + two_digits;
  if (year < base) year += 100;
  return year;
}

// A date at the front of `text` (d.m.yyyy, d.m.yy, or d.m. / d.m in the current year), consumed
// on success.
std::optional<DateTime> take_date(std::string_view& text, int current_year) {
  // Reading works on a copy, so text stays untouched when any part fails.
  std::string_view rest = text;
  const auto day = take_number(rest, 2);
  if (!day || !take_char(rest, '.')) return std::nullopt;
  const auto month = take_number(rest, 2);
  if (!month) return std::nullopt;
  int year = current_year;
  // The second point is consumed even when no year follows, which accepts "14.12." as well as
  // "14.12". In "14.12. 16:40" the blank after it stops the date, and the time is left for the
  // caller.
  if (take_char(rest, '.') && !rest.empty() && is_digit(rest.front())) {
    std::size_t year_digits = 0;
    const auto written = take_number(rest, 4, &year_digits);
    // The number of digits written decides, not the value: "26" goes through the window, while
    // "0026" is the year 26.
    if (!written || year_digits == 3 || year_digits == 1) return std::nullopt;
    year = year_digits == 2 ? windowed_year(*written, current_year) : *written;
  }
  // Days that the month does not have, such as 31.4., are refused here.
  const auto date = make_date(year, *month, *day);
  if (date) text = rest;
  return date;
}

// A time at the front of `text` (h:m, h:m:s, h:m:s.zzz; each part one or two digits), consumed
// on success.
std::optional<DateTime> take_time(std::string_view& text) {
  std::string_view rest = text;
  const auto hour = take_number(rest, 2);
  if (!hour || !take_char(rest, ':')) return std::nullopt;
  const auto minute = take_number(rest, 2);
  if (!minute) return std::nullopt;
  int second = 0;
  int millisecond = 0;
  if (take_char(rest, ':')) {
    const auto s = take_number(rest, 2);
    if (!s) return std::nullopt;
    second = *s;
    // A fraction is read only when seconds were given.
    if (take_char(rest, '.')) {
      std::size_t n = 0;
      const auto ms = take_number(rest, 3, &n);
      if (!ms) return std::nullopt;
      // The digits are decimal places of a second: ".5" is 500 ms, ".05" is 50 ms and ".005" is 5
      // ms.
      millisecond = *ms * (n == 1 ? 100 : n == 2 ? 10 : 1);
    }
  }
  const auto time = make_time(*hour, *minute, second, millisecond);
  if (time) text = rest;
  return time;
}

}  // namespace

std::optional<DateTime> parse_short_date(std::string_view text, int current_year) {
  text = trim_blanks(text);
  const auto date = take_date(text, current_year);
  // Text left over after the date makes the whole input invalid.
  if (!date || !text.empty()) return std::nullopt;
  return date;
}

std::optional<DateTime> parse_time(std::string_view text) {
  text = trim_blanks(text);
  const auto time = take_time(text);
  if (!time || !text.empty()) return std::nullopt;
  return time;
}

std::optional<DateTime> parse_date_time(std::string_view text, int current_year) {
  text = trim_blanks(text);
  // A time alone is accepted and gives a value on day 0. The two forms cannot be confused, as a
  // time needs ":" after its first number and a date needs ".".
  if (const auto time = parse_time(text)) return time;
  const auto date = take_date(text, current_year);
  if (!date) return std::nullopt;
  if (text.empty()) return date;
  // Date and time must be separated by a blank. "14.12.16:40" reads as a date in 2016 followed by
  // ":40" and is refused.
  if (!is_blank(text.front())) return std::nullopt;
  text = trim_blanks(text);
  const auto time = take_time(text);
  if (!time || !text.empty()) return std::nullopt;
  return DateTime{date->days + time->days};
}

std::optional<std::int32_t> parse_integer(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // A sign without digits is no number.
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    // Blanks at the end are refused too, as only those at the front were removed.
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
    // The limit is one above the largest int32, so that -2147483648 can still be read. Stopping
    // here also keeps value from overflowing on long input.
    if (value > 2'147'483'648LL) return std::nullopt;
  }
  if (negative) value = -value;
  // Refuses 2147483648 when it has no minus sign.
  if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::optional<double> parse_float(std::string_view text) {
  text = trim_blanks(text);
  // Collects the number in the form from_chars reads: no grouping points, and "." as the decimal
  // separator.
  std::string plain;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) plain.push_back(text[i++]);
  // German form: "." groups thousands (the first group one to three digits, every later group
  // exactly three), "," is the decimal separator. A point that cannot group thousands ("1.5",
  // "1234.5") makes the number malformed: it is never guessed to be a decimal point.
  std::size_t mantissa_digits = 0;
  std::size_t group_digits = 0;  // digits since the start or the last grouping point
  bool grouped = false;
  bool seen_comma = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (is_digit(c)) {
      plain.push_back(c);
      ++mantissa_digits;
      ++group_digits;
    } else if (c == '.' && !seen_comma) {
      // Checks the group that ends at this point. In "1.234.567" the groups have 1 and 3 digits
      // and pass; "1234.5" fails with 4 digits, and ".5" with none.
      if (group_digits == 0 || group_digits > 3 || (grouped && group_digits != 3)) return std::nullopt;
      grouped = true;
      group_digits = 0;
    } else if (c == ',' && !seen_comma) {
      // The last group before the comma must be complete: "1.234,5" passes, "1.23,5" does not.
      if (grouped && group_digits != 3) return std::nullopt;
      seen_comma = true;
      plain.push_back('.');
    } else {
      // Any other character, also a second comma or a point after the comma, ends the mantissa.
      // Unless it starts an exponent, the check for leftover text below refuses it.
      break;
    }
  }
  // Without a comma the last group is still unchecked; this refuses "1.5" and also "1.5E3".
  if (grouped && !seen_comma && group_digits != 3) return std::nullopt;
  if (mantissa_digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    plain.push_back('e');
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) plain.push_back(text[i++]);
    std::size_t exponent_digits = 0;
    for (; i < text.size() && is_digit(text[i]); ++i, ++exponent_digits) plain.push_back(text[i]);
    // "1E" and "1E+" are incomplete.
    if (exponent_digits == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  const char* begin = plain.data();
  // from_chars takes a leading minus but no plus.
  if (*begin == '+') ++begin;
  double value = 0;
  const auto result = std::from_chars(begin, plain.data() + plain.size(), value);
  // Also refuses numbers too large for a double, such as "1E999".
  if (result.ec != std::errc() || result.ptr != plain.data() + plain.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::string format_float(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  const Decimal d = shortest_decimal(value);
  // Digits are empty for zero alone.
  if (d.digits.empty()) return "0";
  std::string out = d.negative ? "-" : "";
  const int n = static_cast<int>(d.digits.size());
  // The exponent counts the digits before the decimal point, so 10^14 is still written out while
  // 10^15 becomes "1E15".
  if (d.exponent > 15 || d.exponent < -4) {
    // Scientific: "1,5E20", "1E-5".
    out.push_back(d.digits[0]);
    if (n > 1) {
      out.push_back(',');
      out.append(d.digits, 1);
    }
    out.push_back('E');
    // One digit stands before the comma here, while Decimal has none, so the exponent is one less.
    out += std::to_string(d.exponent - 1);
    return out;
  }
  // 0.05 has the digit "5" and exponent -1, which puts one zero after the comma: "0,05".
  if (d.exponent <= 0) {
    out += "0,";
    out.append(static_cast<std::size_t>(-d.exponent), '0');
    out += d.digits;
  } else if (d.exponent >= n) {
    // 1200 has the digits "12" and exponent 4, so two zeros are added.
    out += d.digits;
    out.append(static_cast<std::size_t>(d.exponent - n), '0');
  } else {
    // 12.5 is cut after two digits: "12,5".
    out.append(d.digits, 0, static_cast<std::size_t>(d.exponent));
    out.push_back(',');
    out.append(d.digits, static_cast<std::size_t>(d.exponent));
  }
  return out;
}

std::string format_currency(double value) {
  // NaN and the infinities are written as "0,00 €".
  if (!std::isfinite(value)) value = 0;
  // Eight significant digits first, as the office's currency fields hold them.
  char buffer[64];
  // One digit before the point and seven after it make eight: 1234567.891 becomes 1234567.9 and is
  // written "1.234.567,90 €". snprintf and strtod follow the same C locale, so the decimal
  // character written is the one read back.
  std::snprintf(buffer, sizeof buffer, "%.7e", value);
  const Decimal eight = shortest_decimal(std::strtod(buffer, nullptr));
  const auto [whole, fraction] = round_fixed(eight, 2);
  // An amount that rounds to zero loses its minus: -0.001 gives "0,00 €", not "-0,00 €".
  const bool zero = whole == "0" && fraction == "00";
  std::string out = eight.negative && !zero ? "-" : "";
  out += group_thousands(whole);
  out.push_back(',');
  out += fraction;
  // A blank and the euro sign as its three UTF-8 bytes.
  out += " \xE2\x82\xAC";
  return out;
}

}  // namespace tessaro
