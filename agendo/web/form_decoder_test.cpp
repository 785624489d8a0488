/*
 * Runs decode_form on literal bodies and compares the complete field list, the refusal, or what
 * FormFields finds in the result. Comparing the whole list also pins the order, the duplicates and
 * the fields with empty values, which a lookup by name would hide.
 */
#include "agendo/web/form_decoder.h"

#include <gtest/gtest.h>

#include "agendo/web/request_errors.h"

namespace tessaro::agendo::web {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

TEST(FormDecoder, DecodesFieldsInOrder) {
  struct Case {
    std::string_view body;
    Fields fields;
  };
  // "a%3Db=c%26d%2Be" shows that separators are found before decoding: the escaped "=", "&" and
  // "+" end up as plain characters. "a" and "A" stay two fields, since case is ignored only in
  // lookups.
  const Case kCases[] = {
      {"", {}},
      {"Benutzer=meier&Password=geheim", {{"Benutzer", "meier"}, {"Password", "geheim"}}},
      {"Anfrage=Neue+Adresse", {{"Anfrage", "Neue Adresse"}}},
      {"Anfrage=Vertr%C3%A4ge", {{"Anfrage", "Verträge"}}},
      {"a%3Db=c%26d%2Be", {{"a=b", "c&d+e"}}},
      {"x=1=2", {{"x", "1=2"}}},
      {"flag&x=", {{"flag", ""}, {"x", ""}}},
      {"a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},
      {"=v", {{"", "v"}}},
      {"n=%0d%0A%00", {{"n", std::string("\r\n\0", 3)}}},
      {"n=%ff%FE", {{"n", "\xEF\xBF\xBD\xEF\xBF\xBD"}}},  // not UTF-8: U+FFFD for each byte
      {"a=1&A=2", {{"a", "1"}, {"A", "2"}}},
  };
  for (const Case& c : kCases) EXPECT_EQ(decode_form(c.body).all(), c.fields) << c.body;
}

TEST(FormDecoder, MalformedEscapesAreRefused) {
  // The broken escape may stand in a name or a later field; in "%%41" the second "%" is taken as a
  // digit and refused.
  for (std::string_view body : {"a=%", "a=%4", "a=%G0", "a=%0G", "%zz=1", "a=1&b=%%41", "a=100%"}) {
    try {
      decode_form(body);
      ADD_FAILURE() << "accepted: " << body;
    } catch (const BadRequest& refused) {
      EXPECT_EQ(refused.status(), 400) << body;
      EXPECT_STREQ(refused.class_name(), "ERequestError");
    }
  }
}

TEST(FormDecoder, LookupIgnoresCaseFirstCountsEmptyIsAbsent) {
  const FormFields fields = decode_form("benutzer=meier&BENUTZER=other&LftNr=&Anfrage=Kunden");
  EXPECT_EQ(fields.value("Benutzer"), "meier");
  // LftNr was sent, but with an empty value, which counts as absent.
  EXPECT_FALSE(fields.has("LftNr"));
  EXPECT_FALSE(fields.present("LftNr"));
  EXPECT_FALSE(fields.has("Missing"));
  EXPECT_EQ(fields.present("anfrage"), "Kunden");
}

}  // namespace
}  // namespace tessaro::agendo::web
