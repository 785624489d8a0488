#pragma once
// Conversions between field values and the types the callers read and write them in: the text
// forms of Field::as_string, and the conversion of a text or a value of another type to a field's
// type when a field is set.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/datetime.h"
#include "agendo/table/value.h"

namespace tessaro::agendo::table {

// The text form of a value of a field of type `type`: NULL -> ""; A/M/F and bytes as stored;
// S/I/+ decimal; N/$ German decimal ("1234,5"); # with "," as the decimal separator;
// L "True"/"False"; D short date; T long time; @ date-time text.
std::string text_of(const Value& value, FieldType type);

// What the conversion of a text depends on besides its field: the table's code page, and the year
// of the request's today (a date written as day and month alone, two-digit years).
struct ConversionContext {
  int code_page = 1252;
  int current_year = 2000;
};

// Readings of a value in another type; ConversionError when it does not convert.
std::int64_t integer_of(const Value& value);  // NULL 0; whole numbers exact, others rounded
// NULL 0; text in the German form, a decimal field's value in its plain form
double float_of(const Value& value, FieldType type);
DateTime datetime_of(const Value& value, int current_year);  // NULL day 0
bool boolean_of(const Value& value);                         // NULL false; numbers: not 0; "True"/"False"

// The value `text` gives a field of the definition `field` in a table of the code page
// `context.code_page`: "" is NULL; A/M/F the text fitted to the code page by best fit (a character
// without any fit, or an A text longer than the field's size in bytes of the code page:
// TextRefused); numbers, dates, times, date-times and booleans parsed in their German forms
// (ConversionError naming the text and the field).
Value value_from_text(std::string_view text, const FieldDef& field, const ConversionContext& context);
// A value of any type converted to the field's type (set_integer, set_float, set_value ...).
Value value_for_field(const Value& value, const FieldDef& field, const ConversionContext& context);

}  // namespace tessaro::agendo::table
