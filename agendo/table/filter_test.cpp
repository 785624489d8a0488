/*
 * Compiles filter texts against one fixed seven-field table and checks what comes out: the verdict
 * on a filled and on a blank record, the error for a refused text, and the bounds drawn for field
 * 0. Except in the nesting test, the cases stand in tables of text and expected result, and a loop
 * compiles each row and names the text of a row that fails. The tests share no state: each one
 * builds its own definition and filters.
 */
#include "agendo/table/filter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/datetime.h"
#include "common/errors.h"

namespace tessaro::agendo::table {
namespace {

TableDef def() {
  TableDef d;
  // The order counts: meier() gives its values by position, and the bounds test asks for field 0,
  // which is KundenNr here.
  d.fields = {{"KundenNr", FieldType::Long, 0},    {"Aktiv", FieldType::Logical, 0}, {"Name", FieldType::Alpha, 20},
              {"Beitrag", FieldType::Currency, 0}, {"Gebtag", FieldType::Date, 0},   {"Prio", FieldType::Short, 0},
              {"Satz", FieldType::Bcd, 2}};
  return d;
}

// KundenNr 150, active, "Meier", 99.5, born 14.12.1970, Prio 4, Satz 1.25
Record meier() {
  // Short and Long both hold a 64-bit integer, Currency a double and Bcd decimal text, so "Satz =
  // 1.25" has to compare the text "1.25" with a number.
  return {std::int64_t{150},  true, std::string("Meier"), 99.5, *make_date(1970, 12, 14), std::int64_t{4},
          std::string("1.25")};
}

TEST(Filter, Comparisons) {
  struct Case {
    const char* text;
    bool matches;
  };
  // The rows with 150.5 show that a fraction is not cut off to fit a whole-number field: taken as
  // 150, "KundenNr = 150.5" would be true and "KundenNr < 150.5" false. The row ending in "and
  // Aktiv = 0" settles the precedence, because (true or false) and false, read from left to right,
  // would give false.
  static constexpr Case kCases[] = {
      {"(KundenNr >= 100) and (KundenNr <= 199) and (Aktiv=1)", true},
      {"(KundenNr >= 100) and (KundenNr <= 149) and (Aktiv=1)", false},
      {"(Kundennr=0) AND (Aktiv=1)", false},
      {"(KUNDENNR = 150) AND (AKTIV = 1)", true},
      {"KundenNr = 150", true},
      {"KundenNr <> 150", false},
      {"KundenNr != 151", true},
      {"KundenNr < 151", true},
      {"KundenNr > 150", false},
      {"KundenNr >= 150", true},
      {"KundenNr <= 149", false},
      {"150 = KundenNr", true},
      {"200 > KundenNr", true},
      {"KundenNr = '150'", true},
      {"Aktiv = True", true},
      {"Aktiv = false", false},
      {"Aktiv = 0", false},
      {"Aktiv <> 0", true},
      {"Aktiv", true},
      {"not Aktiv", false},
      {"Name = 'Meier'", true},
      {"Name = \"Meier\"", true},
      {"Name = 'meier'", false},
      {"Name = 'Mei*'", true},
      {"Name <> 'Mei*'", false},
      {"Name = 'Mü*'", false},
      {"Name > 'Ma'", true},
      {"Beitrag = 99.5", true},
      {"Beitrag > 100", false},
      {"Beitrag = '99,5'", true},
      {"Gebtag = '14.12.1970'", true},
      {"Gebtag < '01.01.1971'", true},
      {"Satz = 1.25", true},
      {"Satz > 2", false},
      {"Prio >= 4", true},
      {"KundenNr = 150.5", false},
      {"KundenNr < 150.5", true},
      {"(KundenNr = 1) or (KundenNr = 150)", true},
      {"KundenNr = 1 or KundenNr = 2 and Aktiv = 1", false},
      {"KundenNr = 150 or KundenNr = 2 and Aktiv = 0", true},  // and binds tighter than or
      {"not (KundenNr = 150)", false},
      {"not not (KundenNr = 150)", true},
      {"((KundenNr = 150))", true},
      {"KundenNr = Prio", false},
      {"KundenNr > Prio", true},
      {"[KundenNr] = 150", true},
      {"Gebtag is not null", true},
      {"Gebtag is null", false},
      {"Gebtag = null", false},
      {"1 = 1", true},
      {"1 = 2", false},
      {"KundenNr = -150", false},
      {"KundenNr > -1", true},
      // Number texts beyond the 64-bit range compare as floating-point numbers.
      {"Prio < '26666666666666666666666'", true},
      {"KundenNr > '-9300000000000000000'", true},
      {"KundenNr = '9223372036854775808'", false},
  };
  const TableDef d = def();
  const Record record = meier();
  for (const Case& c : kCases) {
    const Filter filter = Filter::compile(c.text, d);
    EXPECT_EQ(filter.matches(record), c.matches) << c.text;
  }
}

TEST(Filter, NullValuesPassNoComparison) {
  const TableDef d = def();
  // One default-constructed value per field, each of which has to count as null.
  const Record blank(d.fields.size());
  struct Case {
    const char* text;
    bool matches;
  };
  // There is no third truth value: "KundenNr = 0" is plainly false on a null, so NOT turns it into
  // true, where SQL would leave it unknown.
  static constexpr Case kCases[] = {
      {"KundenNr = 0", false},    {"KundenNr <> 0", false},  {"Aktiv = 0", false},        {"Name = ''", false},
      {"KundenNr is null", true}, {"KundenNr = null", true}, {"KundenNr <> null", false}, {"not (KundenNr = 0)", true},
  };
  for (const Case& c : kCases) EXPECT_EQ(Filter::compile(c.text, d).matches(blank), c.matches) << c.text;
}

TEST(Filter, BadTextsAreDatabaseErrorsNamingTheText) {
  // "Name" is refused because it is a text field; a logical field such as "Aktiv" may stand alone
  // as a condition.
  static constexpr const char* kBad[] = {
      "",
      "(KundenNr = 1",
      "KundenNr = 1)",
      "KundenNr =",
      "KundenNr 1",
      "Kundennummer = 1",
      "KundenNr = 'abc'",
      "Aktiv = 'vielleicht'",
      "Gebtag = '32.13.2026'",
      "Name = 'offen",
      "KundenNr = 1 and",
      "and KundenNr = 1",
      "KundenNr == 1",
      "KundenNr = 1 ; drop",
      "KundenNr = 12abc",
      "Name",
  };
  const TableDef d = def();
  for (const char* text : kBad) {
    try {
      (void)Filter::compile(text, d);
      // Reached only when compile returns; the failure is recorded and the loop goes on to the
      // remaining texts.
      ADD_FAILURE() << "accepted: " << text;
    } catch (const DatabaseError& error) {
      // The message must hold the whole text in double quotes; for the empty text that is a bare
      // pair of quotes.
      EXPECT_NE(std::string(error.what()).find(std::string("\"") + text + "\""), std::string::npos) << error.what();
    }
  }
}

TEST(Filter, DeepNestingIsRefusedNotACrash) {
  // A parser that calls itself for each parenthesis would nest 100000 levels deep here and could
  // exhaust the stack, so it has to give up earlier.
  const std::string deep = std::string(100000, '(') + "KundenNr = 1" + std::string(100000, ')');
  EXPECT_THROW((void)Filter::compile(deep, def()), DatabaseError);
  // 50001 comparisons without a single parenthesis: a limit on parentheses alone would let this
  // chain through.
  std::string long_chain = "KundenNr = 1";
  for (int i = 0; i < 50000; ++i) long_chain += " or KundenNr = 1";
  EXPECT_THROW((void)Filter::compile(long_chain, def()), DatabaseError);
}

TEST(Filter, BoundsOfAFieldThatTheWholeFilterRequires) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> lower;
    bool lower_inclusive;
    std::optional<std::int64_t> upper;
    bool upper_inclusive;
  };
  // In the fourth row ">= 5" sets an inclusive 5, "> 5" makes the same bound exclusive, and the
  // looser ">= 3" changes nothing. Where a bound is nullopt, its inclusive flag in the row is not
  // checked.
  const Case kCases[] = {
      {"KundenNr = 150", 150, true, 150, true},
      {"(KundenNr >= 1) and (KundenNr <= 99999) AND (Aktiv=1)", 1, true, 99999, true},
      {"(KundenNr > 1) and (KundenNr < 200)", 1, false, 200, false},
      {"(KundenNr >= 5) and (KundenNr > 5) and (KundenNr >= 3)", 5, false, std::nullopt, true},
      {"(KundenNr <= 5) and (KundenNr < 5)", std::nullopt, true, 5, false},
      {"(Aktiv=1) and ((KundenNr = 7) and (Prio > 2))", 7, true, 7, true},
      // Only what every match must satisfy counts: nothing under OR or NOT, no <>, no NULL.
      {"(KundenNr = 1) or (KundenNr = 2)", std::nullopt, true, std::nullopt, true},
      {"not (KundenNr < 5)", std::nullopt, true, std::nullopt, true},
      {"KundenNr <> 5", std::nullopt, true, std::nullopt, true},
      {"KundenNr = NULL", std::nullopt, true, std::nullopt, true},
      {"Prio = 4", std::nullopt, true, std::nullopt, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const Filter::Bounds bounds = Filter::compile(c.text, def()).bounds_of(0);
    // ASSERT rather than EXPECT, because the lines below dereference the optionals; a mismatch
    // therefore ends the test and the later rows do not run.
    ASSERT_EQ(bounds.lower.has_value(), c.lower.has_value());
    ASSERT_EQ(bounds.upper.has_value(), c.upper.has_value());
    if (c.lower) {
      EXPECT_EQ(std::get<std::int64_t>(*bounds.lower), *c.lower);
      EXPECT_EQ(bounds.lower_inclusive, c.lower_inclusive);
    }
    if (c.upper) {
      EXPECT_EQ(std::get<std::int64_t>(*bounds.upper), *c.upper);
      EXPECT_EQ(bounds.upper_inclusive, c.upper_inclusive);
    }
  }
}

}  // namespace
}  // namespace tessaro::agendo::table
