#pragma once
// Reading request fields with the module's parse rules: a field counts only when not empty;
// integers, dates and date-times that do not convert raise ConversionError where the request is
// to end with the error answer.
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/datetime.h"
#include "agendo/web/form_fields.h"

namespace tessaro::agendo {

// The field as an integer; `absent` when the field is absent; ConversionError when invalid.
std::int64_t integer_field(const web::FormFields& form, std::string_view name, std::int64_t absent);
// Dates are read as the platform reads them (german_format.h): day and month alone fall in the
// year of `today`, two-digit years in the 50 years around it.
// The field as a short date; `absent` when absent; ConversionError when invalid.
DateTime date_field(const web::FormFields& form, std::string_view name, DateTime absent, DateTime today);
// The field as a date with optional time, or a time alone; ConversionError when invalid.
DateTime date_time_field(const web::FormFields& form, std::string_view name, DateTime absent, DateTime today);
// The field as a short date; `absent` when absent, `invalid` when it does not convert.
DateTime date_field_or(const web::FormFields& form, std::string_view name, DateTime absent, DateTime invalid,
                       DateTime today);
// The field as an integer, or nullopt when absent or not a number.
std::optional<std::int64_t> integer_if_valid(const web::FormFields& form, std::string_view name);

}  // namespace tessaro::agendo
