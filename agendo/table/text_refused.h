#pragma once
// A text that a text field cannot hold as typed: characters without any fit in the table's code
// page, or more bytes (after the best fit) than the field's size. It is no ConversionError on
// purpose: a value that does not convert may be skipped where the save allows it, while a
// refused text makes the save refuse as a whole (nothing a user typed is dropped).
#include <cstddef>
#include <string>
#include <vector>

#include "common/errors.h"

namespace tessaro::agendo::table {

class TextRefused : public Error {
 public:
  enum class Reason { NoFit, TooLong };

  // NoFit: `characters` are the characters without a fit.
  TextRefused(std::string field, std::vector<std::string> characters, int code_page);
  // TooLong: the fitted text takes `length` bytes, the field holds `limit`.
  TextRefused(std::string field, std::size_t length, int limit);

  const char* class_name() const noexcept override { return "ETextRefused"; }
  const std::string& field() const { return field_; }
  Reason reason() const { return reason_; }
  const std::vector<std::string>& characters() const { return characters_; }
  std::size_t length() const { return length_; }
  int limit() const { return limit_; }

 private:
  std::string field_;
  Reason reason_;
  std::vector<std::string> characters_;
  std::size_t length_ = 0;
  int limit_ = 0;
};

}  // namespace tessaro::agendo::table
