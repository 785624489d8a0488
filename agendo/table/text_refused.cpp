#include "agendo/table/text_refused.h"

#include <utility>

#include "paradox/format/code_page.h"

namespace tessaro::agendo::table {

namespace {

std::string joined(const std::vector<std::string>& characters) {
  std::string out;
  for (const std::string& c : characters) out += (out.empty() ? "'" : ", '") + c + "'";
  return out;
}

}  // namespace

TextRefused::TextRefused(std::string field, std::vector<std::string> characters, int code_page)
    : Error("Field '" + field + "' cannot store " + joined(characters) + " (code page " +
            paradox::code_page_name(code_page) + ")"),
      field_(std::move(field)),
      reason_(Reason::NoFit),
      characters_(std::move(characters)) {}

TextRefused::TextRefused(std::string field, std::size_t length, int limit)
    : Error("Text too long for field '" + field + "': " + std::to_string(length) + " characters, at most " +
            std::to_string(limit)),
      field_(std::move(field)),
      reason_(Reason::TooLong),
      length_(length),
      limit_(limit) {}

}  // namespace tessaro::agendo::table
