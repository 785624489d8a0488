#pragma once
// A value that a field cannot take as typed. TextRefused: a text that a text field cannot hold
// (characters without any fit in the table's code page, more bytes after the best fit than the
// field's size, or, as a save finds it, a NUL). ValueRefused: a text that does not convert to the field's type, or a
// number outside its range. Both carry what a save needs to tell the user which field refused
// what, and why.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/errors.h"

namespace tessaro::agendo::table {

// TextRefused is no ConversionError on purpose: code that skips a value that does not convert
// never skips a text.
class TextRefused : public Error {
 public:
  enum class Reason { NoFit, TooLong, Nul };

  // A character that the best fit writes as more than one character ("…" as "...").
  struct Lengthened {
    std::string typed;
    std::string stored;
  };

  // NoFit: `characters` are the characters without a fit.
  TextRefused(std::string field, std::vector<std::string> characters, int code_page);
  // TooLong: the text as typed has `typed` characters; fitted, it takes `length` bytes of the code
  // page, and the field holds `limit`. `lengthened`: the characters that made it longer.
  TextRefused(std::string field, std::size_t typed, std::size_t length, int limit, std::vector<Lengthened> lengthened);
  // Nul: the text holds a NUL character, which ends a text in the table (the engine refuses it
  // when it writes; a save refuses it before).
  static TextRefused nul(std::string field);

  const char* class_name() const noexcept override { return "ETextRefused"; }
  const std::string& field() const { return field_; }
  Reason reason() const { return reason_; }
  const std::vector<std::string>& characters() const { return characters_; }
  std::size_t typed() const { return typed_; }
  std::size_t length() const { return length_; }
  int limit() const { return limit_; }
  const std::vector<Lengthened>& lengthened() const { return lengthened_; }

 private:
  TextRefused(std::string message, std::string field, Reason reason);

  std::string field_;
  Reason reason_;
  std::vector<std::string> characters_;
  std::size_t typed_ = 0;
  std::size_t length_ = 0;
  int limit_ = 0;
  std::vector<Lengthened> lengthened_;
};

// A ConversionError that knows its field, the text and what the field wanted, so that a save can
// name them in the user's words. The message is the table layer's usual one.
class ValueRefused : public ConversionError {
 public:
  enum class Wanted { Integer, Number, Decimal, Boolean, Date, Time, DateTime, Bytes, InRange };

  ValueRefused(std::string message, std::string field, std::string text, Wanted wanted);
  // InRange: `number` lies outside low..high; `text` as typed (by default the number).
  ValueRefused(std::string message, std::string field, std::int64_t number, std::int64_t low, std::int64_t high,
               std::string text = {});

  const std::string& field() const { return field_; }
  const std::string& text() const { return text_; }
  Wanted wanted() const { return wanted_; }
  std::int64_t number() const { return number_; }
  std::int64_t low() const { return low_; }
  std::int64_t high() const { return high_; }

 private:
  std::string field_;
  std::string text_;
  Wanted wanted_;
  std::int64_t number_ = 0;
  std::int64_t low_ = 0;
  std::int64_t high_ = 0;
};

}  // namespace tessaro::agendo::table
