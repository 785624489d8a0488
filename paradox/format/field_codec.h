#pragma once
// One field's bytes in a record <-> its Value. Numbers are stored big-endian with the sign bit
// flipped (negative floating-point values with all bits inverted), so that the bytes compare
// like the values; all-zero bytes are NULL.
//
//  type  bytes  content
//  A     size   text in the table's code page, NUL-padded
//  S     2      integer ^ 0x8000
//  I, +  4      integer ^ 0x80000000
//  D     4      days, 1 = 1 January of year 1, like I
//  T     4      milliseconds of the day, like I
//  N, $  8      IEEE double, positive: sign bit set, negative: all bits inverted
//  @     8      milliseconds since the start of day 1 as a double, like N
//  L     1      0x80 false, 0x81 true
//  #     17     byte 0: 0x80 positive | 0x40 | decimals; then 32 BCD digits (inverted if negative)
//  Y     size   bytes
//  M B F O G    size-10 leading bytes of the value, then a blob pointer (blob_file.h):
//               4 offset in the .MB (low byte: slot index, 0xFF = a block of its own),
//               4 length, 2 modification number
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "paradox/values.h"

namespace tessaro::paradox {

constexpr int kBlobPointerSize = 10;
// Day number of 30 December 1899 (DateTime day 0) in the Paradox date count.
constexpr std::int64_t kDateOffset = 693594;
constexpr double kMillisecondsPerDay = 86400000.0;

bool is_blob_type(FieldType type);
bool is_text_type(FieldType type);  // A, M, F

// A field that is not a blob (M/B/F/O/G: use the blob functions).
Value decode_value(const FieldDef& field, std::span<const std::uint8_t> slot, int code_page);
// Short, Long, AutoInc and Logical fields hold a whole number (Logical: 0 or 1).
inline bool holds_whole_number(FieldType type) { return is_integer_type(type) || type == FieldType::Logical; }
// Such a field's number from its `length` bytes (1, 2 or 4) at `bytes`, as decode_value reads it:
// nullopt for NULL. Inline: the lists read it for every record they pass.
inline std::optional<std::int64_t> decode_whole_number(const std::uint8_t* bytes, std::size_t length, bool logical) {
  // Big-endian with the sign bit flipped; all bytes zero is NULL.
  std::uint64_t raw = 0;
  switch (length) {
    case 1: raw = bytes[0]; break;
    case 2: raw = (std::uint64_t{bytes[0]} << 8) | bytes[1]; break;
    case 4:
      raw = (std::uint64_t{bytes[0]} << 24) | (std::uint64_t{bytes[1]} << 16) | (std::uint64_t{bytes[2]} << 8) |
            bytes[3];
      break;
    default:
      for (std::size_t i = 0; i < length; ++i) raw = (raw << 8) | bytes[i];
  }
  if (raw == 0) return std::nullopt;
  if (logical) return (bytes[0] & 0x7F) != 0 ? 1 : 0;
  const std::uint64_t sign = std::uint64_t{1} << (8 * length - 1);
  raw ^= sign;
  if (raw & sign) return static_cast<std::int64_t>(raw | ~((sign << 1) - 1));
  return static_cast<std::int64_t>(raw);
}
inline std::optional<std::int64_t> decode_whole_number(FieldType type, std::span<const std::uint8_t> slot) {
  return decode_whole_number(slot.data(), slot.size(), type == FieldType::Logical);
}
// Why a stored value lies outside what its type can hold ("a time outside the day (-5 ms)"), as
// damage or a faulty program leaves it; "" when it does not (NULL never does). Reading such a
// value gives what the type can hold (a time is clamped to the day), so check and repair ask here.
std::string value_out_of_range(const FieldDef& field, std::span<const std::uint8_t> slot);
// The milliseconds a Time field stores, unclamped (nullopt for NULL): what a dump shows of a time
// outside the day.
std::optional<std::int64_t> stored_milliseconds(std::span<const std::uint8_t> slot);

// Converts `value` to the field's type as needed (numbers between number types, whole doubles
// to integers, text to BCD...). A value that does not fit: ConversionError naming the field.
void encode_value(const FieldDef& field, const Value& value, std::span<std::uint8_t> slot, int code_page);

struct BlobPointer {
  std::uint32_t offset = 0;  // in the .MB, low byte = slot index
  std::uint32_t length = 0;  // 0 = NULL
  std::uint16_t modification = 0;
};
BlobPointer decode_blob_pointer(std::span<const std::uint8_t> slot);
// Writes the leading bytes of `content` and the pointer.
void encode_blob(std::span<std::uint8_t> slot, std::span<const std::uint8_t> content, const BlobPointer& pointer);
// The stored bytes of a blob field's value (M/F text converted to the code page), "" = NULL.
std::string blob_content(const FieldDef& field, const Value& value, int code_page);
Value blob_value(const FieldDef& field, std::string content, int code_page);

// Text forms used by the dump and by BCD values.
std::string bcd_to_text(std::span<const std::uint8_t> slot, int scale);  // "" for NULL
std::string format_double(double value);  // shortest text that reads back the same, with "."

// DateTime <-> the stored counts.
std::int64_t date_to_days(DateTime value);
DateTime days_to_date(std::int64_t days);
std::int64_t time_to_milliseconds(DateTime value);
double timestamp_to_milliseconds(DateTime value);
DateTime milliseconds_to_timestamp(double milliseconds);

}  // namespace tessaro::paradox
