/*
 * Converts field values both ways between the `Value` variant and the forms callers use. The
 * reading functions (`text_of`, `integer_of`, `float_of`, `datetime_of`, `boolean_of`) visit the
 * variant and give one result per alternative. For writing, `value_for_field` is the general
 * entry: it hands strings to `value_from_text`, which parses by field type, and turns other values
 * over with the reading functions. Both ways end in the same checks, `checked_text` for text and
 * bytes and `checked_integer` for ranges. No state is kept; code page and year come in with the
 * `ConversionContext`, and input that does not convert ends in an exception.
 */
#include "agendo/table/conversion.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <type_traits>

#include "common/errors.h"
#include "common/german_format.h"
#include "common/text.h"
#include "agendo/table/conversion_forms.h"
#include "agendo/table/text_refused.h"
#include "common/utf8.h"
#include "paradox/format/best_fit.h"

namespace tessaro::agendo::table {

namespace {

// The text as a message quotes it: a NUL would end the message there.
std::string quoted(std::string_view text) { return "'" + replace_all(text, std::string_view("\0", 1), "\\0") + "'"; }

// Being [[noreturn]], it can end a case of the switch in `value_from_text` without a break or
// return behind it.
[[noreturn]] void fail_text(std::string_view text, std::string_view what, const FieldDef& field,
                            ValueRefused::Wanted wanted) {
  // The message carries the quoted text; the exception also gets the raw text and the wanted kind,
  // so a catcher need not take the message apart.
  throw ValueRefused(quoted(text) + " is not a valid " + std::string(what) + " for field '" + field.name + "'",
                     field.name, std::string(text), wanted);
}

bool is_text_type(FieldType type) {
  return type == FieldType::Alpha || type == FieldType::Memo || type == FieldType::FormattedMemo;
}

// Types whose strings are raw bytes: `checked_text` returns them without any fit to the code page,
// and `value_for_field` refuses to fill them from anything but a string.
bool is_bytes_type(FieldType type) {
  return type == FieldType::Blob || type == FieldType::Ole || type == FieldType::Graphic || type == FieldType::Bytes;
}

// The integer range of an integer field type as the table stores it (the most negative value of
// each width marks an empty field).
std::pair<std::int64_t, std::int64_t> integer_range(FieldType type) {
  if (type == FieldType::Short) return {-32767, 32767};
  // Every type but Short lands here, so callers must ask only for integer types. Long and AutoInc
  // get -2147483647 to 2147483647.
  return {-std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()};
}

// The refusal carries the number and both limits: 40000 for a Short field is thrown with -32767
// and 32767.
Value checked_integer(std::int64_t number, const FieldDef& field) {
  const auto [low, high] = integer_range(field.type);
  if (number < low || number > high)
    throw ValueRefused(std::to_string(number) + " is not a valid value for field '" + field.name + "' (out of range)",
                       field.name, number, low, high);
  return number;
}

// A whole number too large for any field ("4294967296", "-99999999999999999999"): its sign, so
// that the save can say it is too large or too small rather than no number.
std::optional<std::int64_t> oversized_whole_number(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // The sign is noted before it is cut off, as the digit check below accepts digits only. A lone
  // "-" or "+" leaves nothing and gives nullopt.
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // The digits are not evaluated; the extreme value tells the direction only.
  return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

// Rounds half to even, as the office's programs round floating-point numbers to integers.
std::int64_t rounded(double number) {
  // The cast below is undefined outside the int64 range. 9.2e18 lies just under 2^63 (about
  // 9.223e18), and NaN and the infinities are caught by the first test.
  if (!std::isfinite(number) || std::fabs(number) > 9.2e18)
    throw ConversionError(format_float(number) + " is not a valid integer value");
  // `nearbyint` follows the current rounding mode, which by default takes halves to the even
  // neighbour: 2.5 gives 2, 3.5 gives 4.
  return static_cast<std::int64_t>(std::nearbyint(number));
}

// Counts characters, not bytes: "ä" is two bytes of UTF-8 but counts once. `next_code_point` moves
// `at`, so the loop header only counts.
std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) next_code_point(text, at);
  return count;
}

// The characters of `text` that the best fit writes as more than one ("…" as "..."), each once.
std::vector<TextRefused::Lengthened> lengthened_characters(std::string_view text, int code_page) {
  std::vector<TextRefused::Lengthened> found;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    if (!next_code_point(text, at)) continue;
    // `at` now stands behind the character, so the bytes from `start` to `at` are the character as
    // typed. It is fitted alone to see how many bytes it takes by itself.
    const std::string typed(text.substr(start, at - start));
    const paradox::FittedText fitted = paradox::fit_text(code_page, typed);
    if (fitted.bytes <= 1) continue;
    // A character typed several times is listed once, at its first place in the text.
    const bool known = std::any_of(found.begin(), found.end(), [&](const auto& c) { return c.typed == typed; });
    if (!known) found.push_back({typed, fitted.text});
  }
  return found;
}

// Text for a text field, fitted to the table's code page by best fit (the one place every text
// written to a table passes). A character without a fit, or an Alpha text longer than the field
// after the fit: TextRefused. Memos have no length limit here.
Value checked_text(std::string text, const FieldDef& field, int code_page) {
  // Bytes leave before the fit, which would change them. Only a Bytes field with a positive size
  // has a limit here; Blob, Ole and Graphic take any length.
  if (is_bytes_type(field.type)) {
    if (field.type == FieldType::Bytes && field.size > 0 && text.size() > static_cast<std::size_t>(field.size))
      throw ValueRefused("Value too long for field '" + field.name + "'", field.name, text,
                         ValueRefused::Wanted::Bytes);
    return text;
  }
  // The order of the checks matters: validity first, then characters without a fit, and the length
  // last, since it is the fitted text that is measured.
  paradox::FittedText fitted = paradox::fit_text(code_page, text);
  if (!fitted.valid_utf8) throw ConversionError("The text for field '" + field.name + "' is not valid UTF-8");
  if (!fitted.unfit.empty()) throw TextRefused(field.name, std::move(fitted.unfit), code_page);
  // The size counts bytes after the fit. Nine plain letters and a "…" are ten characters but take
  // twelve bytes, so a field of size 10 refuses them; the exception gets both counts and the
  // characters that grew.
  if (field.type == FieldType::Alpha && fitted.bytes > static_cast<std::size_t>(field.size))
    throw TextRefused(field.name, code_points(text), fitted.bytes, field.size, lengthened_characters(text, code_page));
  // A text that is empty after the fit is stored as NULL, the same as an empty input.
  if (fitted.text.empty()) return Value{};
  return std::move(fitted.text);
}

// Decimal text of a BCD field: "-1.23" with the field's number of decimals.
std::string bcd_text(double number, const FieldDef& field) {
  char buffer[128];
  // For a BCD field `size` is the number of decimals, held to 0..32 here. With size 2, 1.5 becomes
  // "1.50".
  const int decimals = field.size < 0 ? 0 : (field.size > 32 ? 32 : field.size);
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, number);
  return buffer;
}

// The test for an empty text is needed: every string starts with "", so it would read as true. "t"
// and "TRU" are true, "f" is false, and "truex" is nothing, being no leading part of either word.
std::optional<bool> parse_boolean(std::string_view text) {
  // A leading part of "True" or "False" in any case, as the office's programs accept it.
  if (text.empty()) return std::nullopt;
  const std::string lower = to_lower_ascii(text);
  if (std::string_view("true").starts_with(lower)) return true;
  if (std::string_view("false").starts_with(lower)) return false;
  return std::nullopt;
}

}  // namespace

std::string text_of(const Value& value, FieldType type) {
  return std::visit(
      [&](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return {};
        } else if constexpr (std::is_same_v<T, std::string>) {
          // Only decimal fields need a change: they hold plain text with a point, so "-1.23" is
          // shown as "-1,23". Other strings go out as stored.
          if (type != FieldType::Bcd) return x;
          std::string text = x;
          for (char& c : text)
            if (c == '.') c = ',';
          return text;
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return std::to_string(x);
        } else if constexpr (std::is_same_v<T, double>) {
          return format_float(x);
        } else if constexpr (std::is_same_v<T, bool>) {
          return x ? "True" : "False";
        } else {
          // What remains is a `DateTime`. The field type picks the form, and any type but Date and
          // Time gives date and time together.
          if (type == FieldType::Date) return format_short_date(x);
          if (type == FieldType::Time) return format_long_time(x);
          return format_date_time(x);
        }
      },
      value);
}

std::int64_t integer_of(const Value& value) {
  return std::visit(
      [&](const auto& x) -> std::int64_t {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return 0;
        } else if constexpr (std::is_same_v<T, std::string>) {
          if (const auto number = parse_integer(x)) return *number;
          throw ConversionError("'" + x + "' is not a valid integer value");
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return x;
        } else if constexpr (std::is_same_v<T, double>) {
          return rounded(x);
        } else if constexpr (std::is_same_v<T, bool>) {
          return x ? 1 : 0;
        } else {
          // A date-time counts days with the time as the fraction; the time is cut off, not
          // rounded, so 45000.75 gives 45000.
          return static_cast<std::int64_t>(std::trunc(x.days));
        }
      },
      value);
}

// The type matters for strings alone, where it tells a decimal field's stored text from German
// input.
double float_of(const Value& value, FieldType type) {
  return std::visit(
      [&](const auto& x) -> double {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return 0;
        } else if constexpr (std::is_same_v<T, std::string>) {
          if (type == FieldType::Bcd) {
            // A decimal field keeps its value as plain decimal text ("-1.23").
            double number = 0;
            // The plain form is tried first because the German parser refuses "1.5". The whole
            // text must be used up: "12,5" stops at the comma and goes on to `parse_float`.
            const auto result = std::from_chars(x.data(), x.data() + x.size(), number);
            if (result.ec == std::errc() && result.ptr == x.data() + x.size()) return number;
          }
          if (const auto number = parse_float(x)) return *number;
          throw ConversionError("'" + x + "' is not a valid floating point value");
        } else if constexpr (std::is_same_v<T, bool>) {
          return x ? 1 : 0;
        } else if constexpr (std::is_same_v<T, DateTime>) {
          return x.days;
        } else {
          return static_cast<double>(x);
        }
      },
      value);
}

DateTime datetime_of(const Value& value, int current_year) {
  return std::visit(
      [&](const auto& x) -> DateTime {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return DateTime{};
        } else if constexpr (std::is_same_v<T, std::string>) {
          if (const auto when = parse_date_time(x, current_year)) return *when;
          throw ConversionError("'" + x + "' is not a valid date and time");
        } else if constexpr (std::is_same_v<T, bool>) {
          // This branch must stand before the last one, where a bool would silently become day 0
          // or 1.
          throw ConversionError("A boolean value cannot be read as a date and time");
        } else if constexpr (std::is_same_v<T, DateTime>) {
          return x;
        } else {
          // A number is taken as a day count, with the time in its fraction.
          return DateTime{static_cast<double>(x)};
        }
      },
      value);
}

bool boolean_of(const Value& value) {
  return std::visit(
      [&](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return false;
        } else if constexpr (std::is_same_v<T, std::string>) {
          // Only the whole words count here, in any case; leading parts such as "t" are accepted
          // by `parse_boolean` alone.
          if (iequals(x, "true")) return true;
          if (iequals(x, "false")) return false;
          throw ConversionError("'" + x + "' is not a valid boolean value");
        } else if constexpr (std::is_same_v<T, DateTime>) {
          return x.days != 0;
        } else {
          return x != 0;
        }
      },
      value);
}

Value value_from_text(std::string_view text, const FieldDef& field, const ConversionContext& context) {
  if (text.empty()) return Value{};
  switch (field.type) {
    case FieldType::Alpha:
    case FieldType::Memo:
    case FieldType::FormattedMemo:
    case FieldType::Blob:
    case FieldType::Ole:
    case FieldType::Graphic:
    case FieldType::Bytes: return checked_text(std::string(text), field, context.code_page);
    case FieldType::Short:
    case FieldType::Long:
    case FieldType::AutoInc:
      if (const auto number = parse_integer(text)) return checked_integer(*number, field);
      // Tried only once `parse_integer` has failed, so that a text of digits is reported as out of
      // range and "abc" as no integer.
      if (const auto sign = oversized_whole_number(text)) {
        const auto [low, high] = integer_range(field.type);
        throw ValueRefused(quoted(text) + " is not a valid value for field '" + field.name + "' (out of range)",
                           field.name, *sign, low, high, std::string(text));
      }
      fail_text(text, "integer value", field, ValueRefused::Wanted::Integer);
    case FieldType::Number:
    case FieldType::Currency:
      // `parse_amount` also accepts a currency sign, so "1.500,00 €" is stored as 1500.
      if (const auto number = parse_amount(text)) return *number;
      fail_text(text, "floating point value", field, ValueRefused::Wanted::Number);
    case FieldType::Bcd:
      // The amount is written back as plain decimal text: "12,5" in a field with two decimals is
      // stored as "12.50".
      if (const auto number = parse_amount(text)) return bcd_text(*number, field);
      fail_text(text, "decimal value", field, ValueRefused::Wanted::Decimal);
    case FieldType::Logical:
      if (const auto flag = parse_boolean(text)) return *flag;
      fail_text(text, "boolean value", field, ValueRefused::Wanted::Boolean);
    case FieldType::Date:
      if (const auto when = parse_typed_date(text, context.current_year)) return *when;
      fail_text(text, "date", field, ValueRefused::Wanted::Date);
    case FieldType::Time:
      if (const auto when = parse_typed_time(text)) return *when;
      fail_text(text, "time", field, ValueRefused::Wanted::Time);
    case FieldType::Timestamp:
      if (const auto when = parse_date_time(text, context.current_year)) return *when;
      fail_text(text, "date and time", field, ValueRefused::Wanted::DateTime);
  }
  // Reached only by a field type the switch does not name.
  fail_text(text, "value", field, ValueRefused::Wanted::Bytes);
}

Value value_for_field(const Value& value, const FieldDef& field, const ConversionContext& context) {
  if (is_null(value)) return Value{};
  if (const auto* text = std::get_if<std::string>(&value)) {
    // Bytes go straight to the check, past `value_from_text`, which would turn an empty string
    // into NULL.
    if (is_bytes_type(field.type)) return checked_text(*text, field, context.code_page);
    return value_from_text(*text, field, context);
  }
  const FieldType type = field.type;
  if (is_text_type(type)) {
    // Other values are stored in their text form, so true becomes "True", and pass the same fit
    // and length check as typed text.
    return checked_text(text_of(value, std::holds_alternative<DateTime>(value) ? FieldType::Timestamp : type), field,
                        context.code_page);
  }
  if (is_bytes_type(type)) throw ConversionError("Field '" + field.name + "' takes bytes only");
  if (is_integer_type(type)) {
    // Checked first, because `integer_of` would accept a date-time and give its day count.
    if (std::holds_alternative<DateTime>(value))
      throw ConversionError("A date and time cannot be stored in the integer field '" + field.name + "'");
    // Rounding comes before the range check: 32767.4 fits a Short field as 32767, while 32768 is
    // refused.
    return checked_integer(integer_of(value), field);
  }
  switch (type) {
    case FieldType::Number:
    case FieldType::Currency:
      if (std::holds_alternative<DateTime>(value)) return std::get<DateTime>(value).days;
      return float_of(value, FieldType::Number);
    case FieldType::Bcd:
      // A break in this switch leads to the exception at the end, which names the field.
      if (std::holds_alternative<DateTime>(value)) break;
      return bcd_text(float_of(value, FieldType::Number), field);
    case FieldType::Logical:
      if (std::holds_alternative<DateTime>(value)) break;
      return boolean_of(value);
    case FieldType::Date:
      // `datetime_of` would refuse a boolean too, but its message does not name the field.
      if (std::holds_alternative<bool>(value)) break;
      // The time is dropped for a Date field, and the date for a Time field below.
      return date_part(datetime_of(value, context.current_year));
    case FieldType::Time:
      if (std::holds_alternative<bool>(value)) break;
      return time_part(datetime_of(value, context.current_year));
    case FieldType::Timestamp:
      if (std::holds_alternative<bool>(value)) break;
      return datetime_of(value, context.current_year);
    default: break;
  }
  throw ConversionError("The value cannot be stored in field '" + field.name + "'");
}

}  // namespace tessaro::agendo::table
