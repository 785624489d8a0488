// Field access: text forms of every field type, setting from text and other types, and the
// errors of conversions that fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/errors.h"
#include "agendo/table/table.h"
#include "agendo/table/text_refused.h"

namespace tessaro::agendo::table {
namespace {

TableDef all_types() {
  TableDef def;
  def.fields = {{"Nr", FieldType::AutoInc, 0},        {"Text", FieldType::Alpha, 5},  {"Kurz", FieldType::Short, 0},
                {"Lang", FieldType::Long, 0},         {"Zahl", FieldType::Number, 0}, {"Geld", FieldType::Currency, 0},
                {"Ja", FieldType::Logical, 0},        {"Tag", FieldType::Date, 0},    {"Zeit", FieldType::Time, 0},
                {"Stempel", FieldType::Timestamp, 0}, {"Notiz", FieldType::Memo, 10}, {"Dez", FieldType::Bcd, 2},
                {"Roh", FieldType::Bytes, 4}};
  def.key_field_count = 1;
  return def;
}

class FieldTest : public ::testing::Test {
 protected:
  explicit FieldTest(int code_page = 1252)
      : storage_(make_memory_storage()), session_(*storage_), table_(session_, "t.db") {
    TableDef def = all_types();
    def.code_page = code_page;
    storage_->create("", "t.db", def, {});
    table_.open();
    table_.append();
  }
  Field f(const char* name) { return table_.field_by_name(name); }

  std::unique_ptr<Storage> storage_;
  Session session_;
  Table table_;
};

TEST_F(FieldTest, TextFormsOfEveryType) {
  struct Case {
    const char* field;
    const char* input;
    const char* text;
  };
  static constexpr Case kCases[] = {
      {"Text", "Meier", "Meier"},
      {"Kurz", "-12", "-12"},
      {"Lang", " 42", "42"},
      {"Zahl", "1234,5", "1234,5"},
      {"Zahl", "1.234,5", "1234,5"},
      {"Geld", "99,5", "99,5"},
      {"Geld", "1.500", "1500"},  // a point groups thousands, as the pages show them
      {"Ja", "True", "True"},
      {"Ja", "false", "False"},
      {"Ja", "t", "True"},
      {"Tag", "14.12.2026", "14.12.2026"},
      {"Zeit", "16:40:12", "16:40:12"},
      {"Zeit", "9:05", "09:05:00"},
      {"Zeit", "9.30 Uhr", "09:30:00"},
      {"Tag", "2026-12-22", "22.12.2026"},
      {"Geld", "1.500,00 \xE2\x82\xAC", "1500"},
      {"Stempel", "14.12.2026 16:40:12", "14.12.2026 16:40:12"},
      {"Stempel", "14.12.2026", "14.12.2026"},
      {"Notiz", "Zeile 1\r\nZeile 2 ist lang", "Zeile 1\r\nZeile 2 ist lang"},
      {"Dez", "1,5", "1,50"},
      {"Roh", "ab", "ab"},
  };
  for (const Case& c : kCases) {
    f(c.field).set_string(c.input);
    EXPECT_EQ(f(c.field).as_string(), c.text) << c.field << " " << c.input;
    // The same text without a copy of its own, while edited and once stored.
    std::string viewed;
    f(c.field).text().append_utf8(viewed);
    EXPECT_EQ(viewed, c.text) << c.field << " " << c.input;
  }
  table_.post();
  for (const Case& c : kCases) {
    if (std::string_view(c.field) != "Dez" && std::string_view(c.field) != "Roh") continue;
    std::string viewed;
    f(c.field).text().append_utf8(viewed);
    EXPECT_EQ(viewed, f(c.field).as_string()) << c.field;
  }
}

TEST_F(FieldTest, EmptyTextIsNull) {
  for (const char* name : {"Text", "Lang", "Zahl", "Ja", "Tag", "Zeit"}) {
    f(name).set_string("");
    EXPECT_TRUE(f(name).is_null()) << name;
    EXPECT_EQ(f(name).as_string(), "");
    EXPECT_EQ(f(name).as_integer(), 0);
    EXPECT_EQ(f(name).as_float(), 0);
    EXPECT_EQ(f(name).as_datetime().days, 0);
    EXPECT_FALSE(f(name).as_boolean());
  }
}

TEST_F(FieldTest, ConversionErrorsKeepTheOldValue) {
  struct Case {
    const char* field;
    const char* good;
    const char* bad;
  };
  static constexpr Case kCases[] = {
      {"Geld", "3", "1.5"},
      {"Kurz", "7", "40000"},
      {"Lang", "7", "abc"},
      {"Lang", "7", "2147483648"},
      {"Zahl", "1,5", "1,5,6"},
      {"Geld", "3", "3 USD"},
      {"Kurz", "7", "-32768"},  // the table's mark of an empty field
      {"Lang", "7", "-2147483648"},
      {"Ja", "True", "vielleicht"},
      {"Tag", "14.12.2026", "32.13.2026"},
      {"Tag", "14.12.2026", "29.02.2025"},
      {"Tag", "14.12.2026", "14.12.2026 10:00"},
      {"Zeit", "10:00", "24:00"},
      {"Stempel", "14.12.2026", "gestern"},
      {"Roh", "ab", "abcde"},
      {"Dez", "1", "x"},
  };
  for (const Case& c : kCases) {
    f(c.field).set_string(c.good);
    const std::string before = f(c.field).as_string();
    EXPECT_THROW(f(c.field).set_string(c.bad), ConversionError) << c.field << " " << c.bad;
    EXPECT_EQ(f(c.field).as_string(), before) << c.field;
  }
}

TEST_F(FieldTest, AlphaSizeCountsCodePageBytes) {
  f("Text").set_string("Müßig");  // five characters, five bytes in code page 1252
  EXPECT_EQ(f("Text").as_string(), "Müßig");
  f("Text").set_string("€uro");
  EXPECT_THROW(f("Notiz").set_string("\xE4"), ConversionError);  // not UTF-8
  EXPECT_EQ(f("Text").as_string(), "€uro");
}

// A text the field cannot hold is refused with what is wrong, and the field keeps its value.
TEST_F(FieldTest, TextTheFieldCannotHoldIsRefused) {
  f("Text").set_string("Alt");
  try {
    f("Text").set_string("Müßige");
    FAIL() << "six characters in a field of five";
  } catch (const TextRefused& refused) {
    EXPECT_EQ(refused.field(), "Text");
    EXPECT_EQ(refused.reason(), TextRefused::Reason::TooLong);
    EXPECT_EQ(refused.length(), 6u);
    EXPECT_EQ(refused.limit(), 5);
  }
  try {
    f("Text").set_string("\xE2\x82\xAA 😀");  // the shekel sign and an emoji have no fit in 1252
    FAIL() << "characters without a fit";
  } catch (const TextRefused& refused) {
    EXPECT_EQ(refused.reason(), TextRefused::Reason::NoFit);
    EXPECT_EQ(refused.characters(), (std::vector<std::string>{"\xE2\x82\xAA", "😀"}));
  }
  EXPECT_EQ(f("Text").as_string(), "Alt");
  // The length counts after the best fit: "Łódź!" is five bytes of code page 1252.
  f("Text").set_string("Łódź!");
  EXPECT_EQ(f("Text").as_string(), "Lódz!");
  // A memo has no length limit here, but takes the best fit too.
  f("Notiz").set_string(std::string(50, 'x') + "Ł");
  EXPECT_EQ(f("Notiz").as_string(), std::string(50, 'x') + "L");
  EXPECT_THROW(f("Notiz").set_string("😀"), TextRefused);
}

class Cp850FieldTest : public FieldTest {
 protected:
  Cp850FieldTest() : FieldTest(850) {}
};

TEST_F(Cp850FieldTest, CharactersOutsideTheCodePageTakeTheirBestFit) {
  f("Text").set_string("Größe");
  EXPECT_EQ(f("Text").as_string(), "Größe");
  f("Text").set_string("5 €");  // code page 850 has no euro sign
  EXPECT_EQ(f("Text").as_string(), "5 EUR");
  try {
    f("Text").set_string("50 €");  // "50 EUR" is six bytes
    FAIL() << "four characters fitted to six bytes in a field of five";
  } catch (const TextRefused& refused) {
    // The message counts what was typed, and names what the fit made longer.
    EXPECT_EQ(refused.typed(), 4u);
    EXPECT_EQ(refused.length(), 6u);
    ASSERT_EQ(refused.lengthened().size(), 1u);
    EXPECT_EQ(refused.lengthened()[0].typed, "€");
    EXPECT_EQ(refused.lengthened()[0].stored, "EUR");
  }
  EXPECT_EQ(f("Text").as_string(), "5 EUR");
}

TEST_F(FieldTest, ReadingInOtherTypes) {
  f("Zahl").set_float(2.5);
  EXPECT_EQ(f("Zahl").as_integer(), 2);  // halves round to even
  f("Zahl").set_float(3.5);
  EXPECT_EQ(f("Zahl").as_integer(), 4);
  f("Zahl").set_float(-2.7);
  EXPECT_EQ(f("Zahl").as_integer(), -3);
  f("Zahl").set_float(7);
  EXPECT_EQ(f("Zahl").as_integer(), 7);
  f("Lang").set_integer(12);
  EXPECT_EQ(f("Lang").as_float(), 12.0);
  EXPECT_TRUE(f("Lang").as_boolean());
  f("Ja").set_boolean(true);
  EXPECT_EQ(f("Ja").as_integer(), 1);
  f("Stempel").set_string("14.12.2026 12:00");
  EXPECT_EQ(f("Stempel").as_datetime().days, 46370.5);
  EXPECT_EQ(f("Stempel").as_integer(), 46370);
  f("Text").set_string("12");
  EXPECT_EQ(f("Text").as_integer(), 12);
  f("Text").set_string("1,5");
  EXPECT_EQ(f("Text").as_float(), 1.5);
  f("Text").set_string("TRUE");
  EXPECT_TRUE(f("Text").as_boolean());
  f("Text").set_string("x");
  EXPECT_THROW((void)f("Text").as_integer(), ConversionError);
  EXPECT_THROW((void)f("Text").as_boolean(), ConversionError);
  EXPECT_THROW((void)f("Text").as_datetime(), ConversionError);
}

TEST_F(FieldTest, SettingFromOtherTypes) {
  f("Tag").set_datetime(DateTime{46370.75});
  EXPECT_EQ(f("Tag").as_datetime().days, 46370);  // a date keeps no time of day
  f("Zeit").set_datetime(DateTime{46370.75});
  EXPECT_EQ(f("Zeit").as_string(), "18:00:00");
  f("Geld").set_integer(0);
  EXPECT_EQ(f("Geld").value(), Value{0.0});
  f("Lang").set_float(2.0);
  EXPECT_EQ(f("Lang").value(), Value{std::int64_t{2}});
  f("Ja").set_integer(0);
  EXPECT_EQ(f("Ja").value(), Value{false});
  f("Text").set_integer(123);
  EXPECT_EQ(f("Text").as_string(), "123");
  EXPECT_THROW(f("Text").set_integer(123456), TextRefused);
  EXPECT_THROW(f("Kurz").set_integer(70000), ConversionError);
  EXPECT_THROW(f("Ja").set_datetime(DateTime{1}), ConversionError);
  f("Lang").set_value(Value{std::string("77")});
  EXPECT_EQ(f("Lang").as_integer(), 77);
  f("Lang").clear();
  EXPECT_TRUE(f("Lang").is_null());
}

// A key value outside its field's range names no record: looking it up finds nothing, rather
// than failing (a forged or typed address number).
TEST_F(FieldTest, KeyOutsideItsFieldsRangeFindsNothing) {
  table_.cancel();
  for (const std::int64_t key : {std::int64_t{-2147483648LL}, std::int64_t{2147483648LL}, std::int64_t{1} << 40})
    EXPECT_FALSE(table_.find_key({Value{key}})) << key;
}

TEST_F(FieldTest, AutoIncNumbersNewRecords) {
  f("Text").set_string("a");
  table_.post();
  EXPECT_EQ(f("Nr").as_integer(), 1);
  table_.append();
  table_.post();
  EXPECT_EQ(f("Nr").as_integer(), 2);
  table_.first();
  EXPECT_EQ(f("Text").as_string(), "a");
}

}  // namespace
}  // namespace tessaro::agendo::table
