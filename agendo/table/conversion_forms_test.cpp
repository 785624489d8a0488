// Dates, times and amounts as people type them: every form that is read, and what stays refused.
#include "agendo/table/conversion_forms.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>

#include "common/german_format.h"

namespace tessaro::agendo::table {
namespace {

// The year given to the date parser, fixed so that "22.12." reads as 22.12.2026 whenever the test
// runs.
constexpr int kYear = 2026;

struct ReadCase {
  const char* typed;
  const char* read;  // as `format` writes it; nullptr: refused
};

// Each typed text read by `parse`, or refused.
template <class Parse, class Format>
void expect_read(std::span<const ReadCase> cases, Parse parse, Format format) {
  // `*read` in the failure message is evaluated only when the expectation fails, that is, when
  // there is a value.
  for (const ReadCase& c : cases) {
    const std::optional<DateTime> read = parse(c.typed);
    if (c.read == nullptr) {
      EXPECT_FALSE(read) << c.typed << " read as " << format(*read);
    } else {
      // ASSERT leaves this helper at the first unexpected refusal, which protects the `*read`
      // below; the remaining cases of the table are then not run.
      ASSERT_TRUE(read) << c.typed;
      EXPECT_EQ(format(*read), c.read) << c.typed;
    }
  }
}

TEST(TypedForms, Times) {
  // "960" splits into 9 and 60 and fails on the minutes. "9.30:15" fails because points are
  // replaced only where no colon stands, and "9.30 Uhr Uhr" because one "Uhr" is dropped.
  static constexpr ReadCase kCases[] = {
      {"09:30", "09:30:00"},    {"9:30", "09:30:00"},   {"9.30", "09:30:00"},      {"9.30 Uhr", "09:30:00"},
      {"9:30 uhr", "09:30:00"}, {"9Uhr", "09:00:00"},   {"9", "09:00:00"},         {"15", "15:00:00"},
      {"930", "09:30:00"},      {"0930", "09:30:00"},   {"1545", "15:45:00"},      {" 9.5 ", "09:05:00"},
      {"9.30.15", "09:30:15"},  {"9:05:3", "09:05:03"}, {"0", "00:00:00"},         {"25:00", nullptr},
      {"0:60", nullptr},        {"24", nullptr},        {"2400", nullptr},         {"960", nullptr},
      {"12345", nullptr},       {"9.30:15", nullptr},   {"Uhr", nullptr},          {"", nullptr},
      {"9,30", nullptr},        {"halb zehn", nullptr}, {"9.30 Uhr Uhr", nullptr},
  };
  expect_read(
      kCases, [](const char* t) { return parse_typed_time(t); }, format_long_time);
}

TEST(TypedForms, Dates) {
  // "26-12-22" is not ISO, whose first dash must follow four digits, and in "2026-12-22T10:00" the
  // day part is not all digits.
  static constexpr ReadCase kCases[] = {
      {"22.12.2026", "22.12.2026"},  {"2026-12-22", "22.12.2026"}, {" 2026-1-5 ", "05.01.2026"},
      {"22.12.26", "22.12.2026"},    {"22.12.", "22.12.2026"},     {"32.12.2026", nullptr},
      {"2026-13-01", nullptr},       {"2026-02-29", nullptr},      {"26-12-22", nullptr},
      {"2026-12-22T10:00", nullptr}, {"1.1.10000", nullptr},       {"31.02.1980", nullptr},
  };
  expect_read(
      kCases, [](const char* t) { return parse_typed_date(t, kYear); }, format_short_date);
}

TEST(TypedForms, Amounts) {
  struct Case {
    const char* typed;
    std::optional<double> read;
  };
  // Only one sign is taken off, so "12 € EUR" still holds the "€" when it is parsed. A sign alone
  // leaves nothing to read.
  const Case cases[] = {
      {"1.500,00 \xE2\x82\xAC", 1500},
      {"1500 EUR", 1500},
      {"\xE2\x82\xAC 12,50", 12.5},
      {"EUR12", 12},
      {"1.234,5\xC2\xA0\xE2\x82\xAC", 1234.5},  // a no-break space before the sign
      {" -3,00 eur ", -3},
      {"1,5", 1.5},
      {"1.5", std::nullopt},
      {"1,500.00", std::nullopt},
      {"\xE2\x82\xAC", std::nullopt},
      {"12 \xE2\x82\xAC EUR", std::nullopt},
      {"12 USD", std::nullopt},
  };
  // Exact comparison works as each expected number has an exact binary form.
  for (const Case& c : cases) EXPECT_EQ(parse_amount(c.typed), c.read) << c.typed;
}

// A two-digit year of a birthday is never a year still to come; four digits stand as written.
TEST(TypedForms, BirthdaysAreNeverInTheFuture) {
  // The limit is today itself: "18.12.26" stays in 2026, while "19.12.26" is a day ahead and goes
  // back a hundred years.
  const DateTime today = *make_date(2026, 12, 18);
  static constexpr ReadCase kCases[] = {
      {"3.4.62", "03.04.1962"},   {"03.04.80", "03.04.1980"},   {"18.12.26", "18.12.2026"},
      {"19.12.26", "19.12.1926"}, {"1.1.00", "01.01.2000"},     {"29.2.24", "29.02.2024"},
      {"3.4.2062", "03.04.2062"}, {"2062-04-03", "03.04.2062"}, {"31.02.1980", nullptr},
  };
  expect_read(
      kCases, [&](const char* t) { return parse_birthday(t, today); }, format_short_date);
}

}  // namespace
}  // namespace tessaro::agendo::table
