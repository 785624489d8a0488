/*
 * Exercises the field codec, the code page conversion and the block encryption. The field tests
 * write a value into a slot exactly as long as field_length says and read it back, which shows
 * that encode_value and decode_value agree. The ordering test and the code page test look at the
 * encoded bytes themselves. Input that cannot be stored must end in ConversionError.
 */
#include "paradox/format/field_codec.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "common/errors.h"
#include "paradox/format/code_page.h"
#include "paradox/format/encryption.h"
#include "paradox/format/header.h"

namespace tessaro::paradox {
namespace {

Value round_trip(const FieldDef& field, const Value& value, int code_page = 1252) {
  std::vector<std::uint8_t> slot(field_length(field.type, field.size));
  encode_value(field, value, slot, code_page);
  return decode_value(field, slot, code_page);
}

TEST(FieldCodec, ValuesRoundTripByType) {
  // Cases with a constructor: GCC 12 at -O3 takes the strings of an aggregate array of them for
  // maybe uninitialized (in the clean-up after a throwing element).
  struct Case {
    Case(FieldDef f, Value v) : field(std::move(f)), value(std::move(v)) {}
    FieldDef field;
    Value value;
  };
  // Many cases sit at an edge. NULL is all-zero bytes, so a Short 0, stored as 80 00, must come
  // back as 0 and not as NULL. The lowest Short is -32767, stored as 00 01, because -32768 would
  // give 00 00. The three-letter text fills its slot and leaves no NUL to end it.
  const Case kCases[] = {
      {{"a", FieldType::Alpha, 10}, std::string("Müller")},
      {{"a", FieldType::Alpha, 3}, std::string("abc")},
      {{"s", FieldType::Short, 0}, std::int64_t{-32767}},
      {{"s", FieldType::Short, 0}, std::int64_t{0}},
      {{"i", FieldType::Long, 0}, std::int64_t{2147483647}},
      {{"i", FieldType::Long, 0}, std::int64_t{-5}},
      {{"+", FieldType::AutoInc, 0}, std::int64_t{44}},
      {{"n", FieldType::Number, 0}, 0.0},
      {{"n", FieldType::Number, 0}, -1234.5678},
      {{"$", FieldType::Currency, 0}, 1e300},
      {{"l", FieldType::Logical, 0}, true},
      {{"l", FieldType::Logical, 0}, false},
      {{"d", FieldType::Date, 0}, DateTime{46370}},
      {{"d", FieldType::Date, 0}, DateTime{-693593}},  // 1 January of year 1
      {{"t", FieldType::Time, 0}, DateTime{0.5}},
      {{"t", FieldType::Time, 0}, DateTime{0.0}},
      {{"@", FieldType::Timestamp, 0}, DateTime{46370.75}},
      {{"#", FieldType::Bcd, 2}, std::string("-1.23")},
      {{"#", FieldType::Bcd, 0}, std::string("12345678901234567890123456789012")},
      {{"#", FieldType::Bcd, 4}, std::string("0.0000")},
      {{"y", FieldType::Bytes, 3}, std::string("\x01\x00\xff", 3)},
      {{"x", FieldType::Long, 0}, std::monostate{}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(round_trip(c.field, c.value), c.value) << c.field.name << " " << c.value.index();
  }
}

TEST(FieldCodec, ConversionsAndRefusals) {
  EXPECT_EQ(round_trip({"n", FieldType::Number, 0}, std::int64_t{3}), Value{3.0});
  EXPECT_EQ(round_trip({"i", FieldType::Long, 0}, 7.0), Value{std::int64_t{7}});
  // The digits beyond the field's decimals are rounded, not refused, and the text that comes back
  // has exactly the field's decimals.
  EXPECT_EQ(round_trip({"#", FieldType::Bcd, 2}, std::string("1.005")), Value{std::string("1.01")});
  EXPECT_EQ(round_trip({"#", FieldType::Bcd, 2}, 2.5), Value{std::string("2.50")});
  EXPECT_EQ(round_trip({"a", FieldType::Alpha, 5}, std::string("")), Value{});  // empty text is blank
  struct Refused {
    Refused(FieldDef f, Value v) : field(std::move(f)), value(std::move(v)) {}
    FieldDef field;
    Value value;
  };
  // Nothing is cut off or guessed: text too long for its slot, a number out of range or with a
  // fraction, and a decimal comma are all refused. The euro and infinity signs get a slot of 9
  // bytes, so that the character is the reason and not the length.
  const Refused kRefused[] = {
      {{"a", FieldType::Alpha, 2}, std::string("abc")},
      {{"a", FieldType::Alpha, 9}, std::string("\xe2\x82\xac\xe2\x88\x9e")},  // "∞" is not in 1252
      {{"s", FieldType::Short, 0}, std::int64_t{40000}},
      {{"i", FieldType::Long, 0}, 1.5},
      {{"#", FieldType::Bcd, 2}, std::string("1,5")},
      {{"l", FieldType::Logical, 0}, std::string("yes")},
      {{"d", FieldType::Date, 0}, std::int64_t{3}},
  };
  for (const auto& c : kRefused) {
    std::vector<std::uint8_t> slot(field_length(c.field.type, c.field.size));
    EXPECT_THROW(encode_value(c.field, c.value, slot, 1252), ConversionError) << c.field.name;
  }
}

TEST(FieldCodec, EncodedNumbersCompareLikeValues) {
  const FieldDef field{"n", FieldType::Number, 0};
  std::vector<std::uint8_t> a(8), b(8);
  const double values[] = {-1e10, -2.5, -0.5, 0.0, 0.25, 3.0, 1e12};
  // Comparing neighbours is enough for the whole ascending list. The vectors compare byte by byte,
  // unsigned: -0.5 starts with 40, 0.0 with 80 and 0.25 with BF.
  for (std::size_t i = 1; i < std::size(values); ++i) {
    encode_value(field, values[i - 1], a, 1252);
    encode_value(field, values[i], b, 1252);
    EXPECT_LT(a, b) << values[i - 1] << " < " << values[i];
  }
}

TEST(CodePage, ConvertsBothWays) {
  struct Case {
    int code_page;
    std::string bytes;
    std::string utf8;
  };
  const Case kCases[] = {
      {1252, "\xe4\xf6\xfc\xdf\x80", "äöüß€"},
      {850, "\x84\x94\x81\xe1", "äöüß"},
      {437, "\x8e\x99\x9a", "ÄÖÜ"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(decode_text(c.code_page, c.bytes), c.utf8);
    EXPECT_EQ(encode_text(c.code_page, c.utf8, "f"), c.bytes);
  }
  EXPECT_THROW(encode_text(437, "€", "f"), ConversionError);
  // A lone FF byte is not valid UTF-8, so it is refused before any question of the code page.
  EXPECT_THROW(encode_text(1252, "\xff", "f"), ConversionError);
}

TEST(Encryption, ScramblingIsUndoneAndKeyedByPassword) {
  std::vector<std::uint8_t> block(2048);
  // Multiplying by 7 makes each run of 256 bytes hold every byte value once.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7);
  const auto original = block;
  const std::uint32_t key = password_key("GreenOrchid");
  EXPECT_NE(key, 0u);
  EXPECT_NE(key, password_key("greenorchid"));
  // Key 0 marks an unprotected file in the header, so no password has to mean key 0.
  EXPECT_EQ(password_key(""), 0u);
  scramble_block(block, key, 3);
  EXPECT_NE(block, original);
  unscramble_block(block, key, 3);
  EXPECT_EQ(block, original);
  scramble_blob_bytes(block, key);
  unscramble_blob_bytes(block, key);
  EXPECT_EQ(block, original);
}

}  // namespace
}  // namespace tessaro::paradox
