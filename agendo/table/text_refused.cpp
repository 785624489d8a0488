/*
 * Builds the refusals and the messages of the text ones. The public TextRefused constructors and
 * nul() go through the private constructor, which sets message, field and reason; details of the
 * other cases stay empty or zero. ValueRefused takes its message ready-made from the caller.
 */
#include "agendo/table/text_refused.h"

#include <utility>

#include "paradox/format/code_page.h"

namespace tessaro::agendo::table {

namespace {

// Quotes each character and puts commas between them: a and b become 'a', 'b'. An empty list gives
// an empty string.
std::string joined(const std::vector<std::string>& characters) {
  std::string out;
  for (const std::string& c : characters) out += (out.empty() ? "'" : ", '") + c + "'";
  return out;
}

}  // namespace

TextRefused::TextRefused(std::string message, std::string field, Reason reason)
    : Error(std::move(message)), field_(std::move(field)), reason_(reason) {}

TextRefused::TextRefused(std::string field, std::vector<std::string> characters, int code_page)
    : TextRefused("Field '" + field + "' cannot store " + joined(characters) + " (code page " +
                      paradox::code_page_name(code_page) + ")",
                  field, Reason::NoFit) {
  // A delegating constructor cannot initialize members itself, so the list is moved in here, after
  // joined() has read it for the message.
  characters_ = std::move(characters);
}

TextRefused::TextRefused(std::string field, std::size_t typed, std::size_t length, int limit,
                         std::vector<Lengthened> lengthened)
    : TextRefused("Text too long for field '" + field + "': " + std::to_string(length) + " characters, at most " +
                      std::to_string(limit),
                  field, Reason::TooLong) {
  typed_ = typed;
  length_ = length;
  limit_ = limit;
  lengthened_ = std::move(lengthened);
}

TextRefused TextRefused::nul(std::string field) {
  return TextRefused("Field '" + field + "' cannot store a NUL character", field, Reason::Nul);
}

// The number and its bounds stay 0 here; they carry meaning only when wanted() is InRange.
ValueRefused::ValueRefused(std::string message, std::string field, std::string text, Wanted wanted)
    : ConversionError(std::move(message)), field_(std::move(field)), text_(std::move(text)), wanted_(wanted) {}

// Without a text, the number in decimal stands in: 70000 gives "70000".
ValueRefused::ValueRefused(std::string message, std::string field, std::int64_t number, std::int64_t low,
                           std::int64_t high, std::string text)
    : ConversionError(std::move(message)),
      field_(std::move(field)),
      text_(text.empty() ? std::to_string(number) : std::move(text)),
      wanted_(Wanted::InRange),
      number_(number),
      low_(low),
      high_(high) {}

}  // namespace tessaro::agendo::table
