/*
 * Converts field values to and from the fixed-width slots of a record. encode_value clears the
 * slot and writes the form of the field's type; decode_value reads it back, taking a slot of zeros
 * as null. Numbers are stored most significant byte first with the sign bit changed, so that slots
 * compare as bytes in the order of their values. Blob fields take a separate path: blob_content
 * and blob_value convert the content, while encode_blob and decode_blob_pointer handle what the
 * record itself holds.
 */
#include "paradox/format/field_codec.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "common/errors.h"
#include "common/byte_order.h"
#include "paradox/format/code_page.h"

namespace tessaro::paradox {
namespace {

[[noreturn]] void cannot_convert(const FieldDef& field, const std::string& why) {
  throw ConversionError("'" + field.name + "': " + why);
}

// Also true for an empty slot, so callers that test this first do not go on to read slot[0] of
// one.
bool all_zero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// The stored sign bit is inverted, which puts negative numbers below positive ones. In two bytes
// 80 05 becomes 0x0005, which is 5, and 7F FF becomes 0xFFFF, which is -1. The slot must have 1 to
// 8 bytes.
std::int64_t get_signed(std::span<const std::uint8_t> slot) {
  std::uint64_t raw = 0;
  for (const auto b : slot) raw = (raw << 8) | b;
  const std::uint64_t sign = 1ull << (8 * slot.size() - 1);
  raw ^= sign;
  // Sign-extend from the slot's width.
  if (raw & sign) return static_cast<std::int64_t>(raw | ~((sign << 1) - 1));
  return static_cast<std::int64_t>(raw);
}

// Inverse of get_signed. Bits above the slot's width are dropped silently, so the caller must
// check the range first.
void put_signed(std::span<std::uint8_t> slot, std::int64_t value) {
  std::uint64_t raw = static_cast<std::uint64_t>(value);
  raw ^= 1ull << (8 * slot.size() - 1);
  for (std::size_t i = slot.size(); i-- > 0;) {
    slot[i] = static_cast<std::uint8_t>(raw);
    raw >>= 8;
  }
}

// A set top bit marks a positive number, which only needs that bit cleared; a negative one has all
// its bits inverted, so that larger magnitudes sort lower. 1.0 (3FF0...) is stored as BFF0... and
// -1.0 (BFF0...) as 400F FFFF.... The slot must have 8 bytes.
double get_double(std::span<const std::uint8_t> slot) {
  std::uint64_t raw = 0;
  for (const auto b : slot) raw = (raw << 8) | b;
  if (raw & (1ull << 63)) raw &= ~(1ull << 63);
  else raw = ~raw;
  return std::bit_cast<double>(raw);
}

void put_double(std::span<std::uint8_t> slot, double value) {
  std::uint64_t raw = std::bit_cast<std::uint64_t>(value);
  if (raw & (1ull << 63)) raw = ~raw;
  else raw |= 1ull << 63;
  for (int i = 7; i >= 0; --i) {
    slot[i] = static_cast<std::uint8_t>(raw);
    raw >>= 8;
  }
}

std::int64_t as_integer(const FieldDef& field, const Value& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return *i;
  if (const auto* d = std::get_if<double>(&value)) {
    // The limit lies just below the largest 64-bit integer, about 9.22e18; casting a double beyond
    // that range is undefined.
    if (std::isfinite(*d) && std::trunc(*d) == *d && std::fabs(*d) < 9.2e18) {
      return static_cast<std::int64_t>(*d);
    }
    cannot_convert(field, "not a whole number");
  }
  if (const auto* b = std::get_if<bool>(&value)) return *b ? 1 : 0;
  cannot_convert(field, "not a number");
}

double as_double(const FieldDef& field, const Value& value) {
  if (const auto* d = std::get_if<double>(&value)) {
    if (!std::isfinite(*d)) cannot_convert(field, "not a finite number");
    return *d;
  }
  if (const auto* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
  cannot_convert(field, "not a number");
}

DateTime as_date_time(const FieldDef& field, const Value& value) {
  if (const auto* t = std::get_if<DateTime>(&value)) {
    if (!std::isfinite(t->days) || std::fabs(t->days) > 3.0e6) cannot_convert(field, "date out of range");
    return *t;
  }
  cannot_convert(field, "not a date or time");
}

// Digits of a decimal text: sign, integer digits, fraction digits; false when malformed.
bool parse_decimal(std::string_view text, bool& negative, std::string& whole, std::string& fraction) {
  negative = false;
  whole.clear();
  fraction.clear();
  std::size_t at = 0;
  // "-12.5" gives negative, "12" and "5"; ".5" and "5." pass, while an exponent, a blank or a
  // second point is refused.
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  bool dot = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '.' && !dot) {
      dot = true;
    } else if (c >= '0' && c <= '9') {
      (dot ? fraction : whole) += c;
    } else {
      return false;
    }
  }
  return !(whole.empty() && fraction.empty());
}

// Fills 17 bytes: a first byte with 0x80 for non-negative numbers, 0x40 and the number of
// decimals, then 32 digits, two to a byte. A negative number has its digits inverted. With two
// decimals 1.5 starts with C2 and ends in 01 50; -1.5 starts with 42 and ends in FE AF.
void encode_bcd(const FieldDef& field, const Value& value, std::span<std::uint8_t> slot) {
  const int scale = std::clamp(field.size, 0, 32);
  std::string text;
  if (const auto* s = std::get_if<std::string>(&value)) {
    text = *s;
  } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
    text = std::to_string(*i);
  } else if (const auto* d = std::get_if<double>(&value)) {
    if (!std::isfinite(*d)) cannot_convert(field, "not a finite number");
    char buffer[400];
    // Rounds to the field's decimals here already, so the rounding below finds no digit to drop.
    // The longest result, 309 digits with sign, point and 32 decimals, fits the buffer.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, *d, std::chars_format::fixed, scale);
    if (result.ec != std::errc()) cannot_convert(field, "number too large");
    text.assign(buffer, result.ptr);
  } else {
    cannot_convert(field, "not a decimal number");
  }
  bool negative = false;
  std::string whole, fraction;
  if (!parse_decimal(text, negative, whole, fraction)) cannot_convert(field, "'" + text + "' is not a decimal number");
  // Round half away from zero to the field's decimals.
  std::string digits = whole + fraction.substr(0, std::min<std::size_t>(fraction.size(), scale));
  digits.append(scale - std::min<std::size_t>(fraction.size(), scale), '0');
  // The first dropped digit alone decides. With two decimals "9.995" leaves "999"; the carry turns
  // it into "000", and the 1 put in front makes "1000", that is 10.00.
  if (fraction.size() > static_cast<std::size_t>(scale) && fraction[scale] >= '5') {
    int i = static_cast<int>(digits.size()) - 1;
    for (; i >= 0; --i) {
      if (digits[i] == '9') {
        digits[i] = '0';
      } else {
        ++digits[i];
        break;
      }
    }
    if (i < 0) digits.insert(digits.begin(), '1');
  }
  // Leading zeros go before the length check, so they do not count towards the 32 digits.
  const auto first = digits.find_first_not_of('0');
  digits = first == std::string::npos ? std::string() : digits.substr(first);
  if (digits.size() > 32) cannot_convert(field, "'" + text + "' has too many digits");
  // -0.001 with two decimals rounds to zero, which is stored without a sign so that zero has one
  // form.
  if (digits.empty()) negative = false;
  digits.insert(digits.begin(), 32 - digits.size(), '0');
  const std::uint8_t flip = negative ? 0x0F : 0x00;
  slot[0] = static_cast<std::uint8_t>((negative ? 0x00 : 0x80) | 0x40 | scale);
  for (int i = 0; i < 32; ++i) {
    const std::uint8_t nibble = static_cast<std::uint8_t>((digits[i] - '0') ^ flip);
    // Half-bytes 0 and 1 are the first byte, so digit 0 goes to the upper half of slot[1].
    const int index = 2 + i;
    auto& byte = slot[index / 2];
    if (index % 2 == 0) byte = static_cast<std::uint8_t>((byte & 0x0F) | (nibble << 4));
    else byte = static_cast<std::uint8_t>((byte & 0xF0) | nibble);
  }
}

}  // namespace

bool is_blob_type(FieldType type) {
  return type == FieldType::Memo || type == FieldType::Blob || type == FieldType::FormattedMemo ||
         type == FieldType::Ole || type == FieldType::Graphic;
}

bool is_text_type(FieldType type) {
  return type == FieldType::Alpha || type == FieldType::Memo || type == FieldType::FormattedMemo;
}

// The whole part is the day and the size of the fraction is the time, also for negative values:
// -1.25 is day -1 at 06:00. Rounding down instead of truncating would give day -2.
std::int64_t date_to_days(DateTime value) { return static_cast<std::int64_t>(std::trunc(value.days)) + kDateOffset; }

DateTime days_to_date(std::int64_t days) { return DateTime{static_cast<double>(days - kDateOffset)}; }

std::int64_t time_to_milliseconds(DateTime value) {
  const double fraction = std::fabs(value.days - std::trunc(value.days));
  // A fraction just below 1 can round up to 86400000, which is no time of this day; it is held at
  // the last millisecond.
  return std::min<std::int64_t>(std::llround(fraction * kMillisecondsPerDay), 86399999);
}

double timestamp_to_milliseconds(DateTime value) {
  return static_cast<double>(date_to_days(value)) * kMillisecondsPerDay +
         static_cast<double>(time_to_milliseconds(value));
}

DateTime milliseconds_to_timestamp(double milliseconds) {
  const std::int64_t total = std::llround(milliseconds);
  std::int64_t day = total / 86400000;
  std::int64_t ms = total % 86400000;
  // Division truncates towards zero, so a negative total leaves a negative rest. A total of -1
  // becomes day -1 with 86399999 ms.
  if (ms < 0) {
    ms += 86400000;
    --day;
  }
  const std::int64_t days = day - kDateOffset;
  const double fraction = static_cast<double>(ms) / kMillisecondsPerDay;
  // On a negative day the time is subtracted, because its fraction counts away from zero.
  return DateTime{days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction};
}

std::string format_double(double value) {
  char buffer[64];
  // Without a precision to_chars writes the shortest text that reads back as the same double,
  // which fits in 64 characters.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Inverse of encode_bcd, except that the decimals come from `scale` and not from the first byte. A
// half-byte above 9 reads as 9, so the text holds digits only. Trailing zeros stay: 01 50 at the
// end with two decimals reads "1.50".
std::string bcd_to_text(std::span<const std::uint8_t> slot, int scale) {
  if (slot.size() < 17 || slot[0] == 0) return "";
  scale = std::clamp(scale, 0, 32);
  const bool negative = (slot[0] & 0x80) == 0;
  const std::uint8_t flip = negative ? 0x0F : 0x00;
  std::string digits;
  for (int i = 2; i < 34; ++i) {
    const std::uint8_t byte = slot[i / 2];
    const std::uint8_t nibble = static_cast<std::uint8_t>(((i % 2) ? (byte & 0x0F) : (byte >> 4)) ^ flip);
    digits += static_cast<char>('0' + std::min<int>(nibble, 9));
  }
  std::string whole = digits.substr(0, 32 - scale);
  const std::string fraction = digits.substr(32 - scale);
  const auto first = whole.find_first_not_of('0');
  whole = first == std::string::npos ? "0" : whole.substr(first);
  std::string text = whole;
  if (scale > 0) text += "." + fraction;
  const bool zero = text.find_first_not_of("0.") == std::string::npos;
  return (negative && !zero ? "-" : "") + text;
}

Value decode_value(const FieldDef& field, std::span<const std::uint8_t> slot, int code_page) {
  // An empty text is stored as zeros too, so it comes back as null.
  if (all_zero(slot)) return std::monostate{};
  switch (field.type) {
    case FieldType::Alpha: {
      const auto end = std::find(slot.begin(), slot.end(), std::uint8_t{0});
      return decode_text(code_page, std::string_view(reinterpret_cast<const char*>(slot.data()),
                                                     static_cast<std::size_t>(end - slot.begin())));
    }
    case FieldType::Short:
    case FieldType::Long:
    case FieldType::AutoInc: return get_signed(slot);
    case FieldType::Date: return days_to_date(get_signed(slot));
    case FieldType::Time:
      // A time outside the day is moved to its nearest end here; value_out_of_range reports it
      // from the raw slot.
      return DateTime{static_cast<double>(std::clamp<std::int64_t>(get_signed(slot), 0, 86399999)) /
                      kMillisecondsPerDay};
    case FieldType::Number:
    case FieldType::Currency: return get_double(slot);
    case FieldType::Timestamp: {
      const double ms = get_double(slot);
      // Keeps the rounding to a 64-bit integer in milliseconds_to_timestamp within range.
      if (!std::isfinite(ms) || std::fabs(ms) > 1e18) return std::monostate{};
      return milliseconds_to_timestamp(ms);
    }
    case FieldType::Logical: return (slot[0] & 0x7F) != 0;
    case FieldType::Bcd: return bcd_to_text(slot, field.size);
    // The length is not stored, so a shorter value comes back with its zero padding.
    case FieldType::Bytes: return std::string(reinterpret_cast<const char*>(slot.data()), slot.size());
    default: return std::monostate{};
  }
}

// Gives the number as stored, without the limits decode_value puts on a time.
std::optional<std::int64_t> stored_milliseconds(std::span<const std::uint8_t> slot) {
  if (all_zero(slot)) return std::nullopt;
  return get_signed(slot);
}

// Returns what is wrong with the value, or an empty text if nothing was found. It works on the
// slot because decode_value already turns some bad values into a limit or null.
std::string value_out_of_range(const FieldDef& field, std::span<const std::uint8_t> slot) {
  if (all_zero(slot)) return "";
  // The desktop application's dates run from 9999 BC to 9999 AD: about 3,652,425 days either way
  // of day 1 (1 January of year 1). (Its decimals are left alone: it writes digits beyond 9 into
  // the unused places of a decimal itself.)
  constexpr std::int64_t kDaysEitherWay = 3652425;
  switch (field.type) {
    case FieldType::Time: {
      const std::int64_t ms = get_signed(slot);
      if (ms < 0 || ms >= 86400000) return "a time outside the day (" + std::to_string(ms) + " ms)";
      return "";
    }
    case FieldType::Date: {
      const std::int64_t days = get_signed(slot);
      if (days < -kDaysEitherWay || days > kDaysEitherWay)
        return "a date outside the years 9999 BC to 9999 (day " + std::to_string(days) + ")";
      return "";
    }
    case FieldType::Number:
    case FieldType::Currency: {
      const double value = get_double(slot);
      if (std::isnan(value)) return "not a number (NaN)";
      if (std::isinf(value)) return "an infinite number";
      return "";
    }
    case FieldType::Timestamp: {
      const double ms = get_double(slot);
      // The extra day leaves room for the time of day on the last date.
      if (!std::isfinite(ms) || std::fabs(ms) > (kDaysEitherWay + 1) * kMillisecondsPerDay)
        return "a time stamp outside the years 9999 BC to 9999";
      return "";
    }
    case FieldType::Logical:
      if (slot[0] != 0x80 && slot[0] != 0x81) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        return std::string("the byte 0x") + kDigits[slot[0] >> 4] + kDigits[slot[0] & 15] + ", neither true nor false";
      }
      return "";
    default: return "";
  }
}

void encode_value(const FieldDef& field, const Value& value, std::span<std::uint8_t> slot, int code_page) {
  // Gives null its form and pads short values. When a conversion below throws, the slot stays
  // zeroed and its old content is gone.
  std::fill(slot.begin(), slot.end(), std::uint8_t{0});
  if (is_null(value)) return;
  switch (field.type) {
    case FieldType::Alpha: {
      const auto* text = std::get_if<std::string>(&value);
      if (text == nullptr) cannot_convert(field, "not a text");
      const std::string bytes = encode_text(code_page, *text, field.name);
      // Counts bytes in the code page, not in UTF-8: "Müller" needs 6 in code page 1252, not 7.
      if (bytes.size() > slot.size()) {
        cannot_convert(field, "text longer than " + std::to_string(slot.size()) + " characters");
      }
      // Reading stops at the first zero byte, so the rest of the text would be lost.
      if (bytes.find('\0') != std::string::npos) cannot_convert(field, "text contains a NUL character");
      std::memcpy(slot.data(), bytes.data(), bytes.size());
      return;
    }
    case FieldType::Short:
    case FieldType::Long:
    case FieldType::AutoInc: {
      const std::int64_t number = as_integer(field, value);
      // The lowest number of each width is left out: -32768 with its sign bit inverted is 00 00,
      // which reads as null.
      const std::int64_t limit = field.type == FieldType::Short ? 32767 : 2147483647;
      if (number < -limit || number > limit) cannot_convert(field, std::to_string(number) + " is out of range");
      put_signed(slot, number);
      return;
    }
    case FieldType::Date: {
      const std::int64_t days = date_to_days(as_date_time(field, value));
      if (days <= 0 || days > 2147483647) cannot_convert(field, "date out of range");
      put_signed(slot, days);
      return;
    }
    // Drops the day. Midnight is 0 with the sign bit set, so it stays distinct from null.
    case FieldType::Time: put_signed(slot, time_to_milliseconds(as_date_time(field, value))); return;
    case FieldType::Number:
    case FieldType::Currency: put_double(slot, as_double(field, value)); return;
    case FieldType::Timestamp: put_double(slot, timestamp_to_milliseconds(as_date_time(field, value))); return;
    case FieldType::Logical: {
      const auto* flag = std::get_if<bool>(&value);
      if (flag == nullptr) {
        slot[0] = static_cast<std::uint8_t>(0x80 | (as_integer(field, value) != 0 ? 1 : 0));
      } else {
        slot[0] = static_cast<std::uint8_t>(0x80 | (*flag ? 1 : 0));
      }
      return;
    }
    case FieldType::Bcd: encode_bcd(field, value, slot); return;
    case FieldType::Bytes: {
      const auto* bytes = std::get_if<std::string>(&value);
      if (bytes == nullptr) cannot_convert(field, "not bytes");
      if (bytes->size() > slot.size()) cannot_convert(field, "more than " + std::to_string(slot.size()) + " bytes");
      std::memcpy(slot.data(), bytes->data(), bytes->size());
      return;
    }
    default: cannot_convert(field, "a blob field needs the blob file");
  }
}

// The pointer takes the end of the slot, which must be at least kBlobPointerSize long, as the
// subtraction would otherwise wrap around.
BlobPointer decode_blob_pointer(std::span<const std::uint8_t> slot) {
  const std::size_t at = slot.size() - kBlobPointerSize;
  return BlobPointer{get_u32(slot, at), get_u32(slot, at + 4), get_u16(slot, at + 8)};
}

void encode_blob(std::span<std::uint8_t> slot, std::span<const std::uint8_t> content, const BlobPointer& pointer) {
  std::fill(slot.begin(), slot.end(), std::uint8_t{0});
  const std::size_t leader = slot.size() - kBlobPointerSize;
  // The bytes before the pointer repeat the start of the content; shorter content leaves zeros
  // after it.
  std::memcpy(slot.data(), content.data(), std::min(leader, content.size()));
  put_u32(slot, leader, pointer.offset);
  put_u32(slot, leader + 4, pointer.length);
  put_u16(slot, leader + 8, pointer.modification);
}

std::string blob_content(const FieldDef& field, const Value& value, int code_page) {
  if (is_null(value)) return "";
  const auto* text = std::get_if<std::string>(&value);
  if (text == nullptr) cannot_convert(field, "not a text or bytes");
  // Only memo text is converted to the code page; other blobs pass as raw bytes.
  if (field.type == FieldType::Memo || field.type == FieldType::FormattedMemo) {
    return encode_text(code_page, *text, field.name);
  }
  return *text;
}

Value blob_value(const FieldDef& field, std::string content, int code_page) {
  // blob_content writes null as empty content, so empty content reads as null.
  if (content.empty()) return std::monostate{};
  if (field.type == FieldType::Memo || field.type == FieldType::FormattedMemo) {
    return decode_text(code_page, content);
  }
  return content;
}

}  // namespace tessaro::paradox
