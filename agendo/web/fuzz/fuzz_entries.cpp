/*
 * Checks properties of the form decoder, the CGI request reader and the template filler on
 * arbitrary bytes, with no expected output stored. A BadRequest with a fitting status is a normal
 * outcome; a broken property aborts, and other exceptions leave the entry function. The same
 * functions serve a fuzzer and a plain replay of saved inputs.
 */
#include "agendo/web/fuzz/fuzz_entries.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "agendo/web/form_decoder.h"
#include "agendo/web/page_producer.h"
#include "agendo/web/request.h"
#include "agendo/web/request_errors.h"

namespace tessaro::agendo::web::fuzz {

namespace {

// Aborting, unlike an exception, cannot be caught on the way out, and a fuzzer records it as a
// crash with its input.
void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// Escapes each byte, even letters, so "&", "=", "+" and "%" in decoded text cannot be read as
// syntax again. The unsigned byte keeps the table index from going negative above 0x7F.
std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  return out;
}

std::size_t count(std::string_view text, std::string_view part) {
  std::size_t hits = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++hits;
  return hits;
}

}  // namespace

void form_decoder_one_input(std::span<const std::uint8_t> data) {
  const std::string_view body(reinterpret_cast<const char*>(data.data()), data.size());
  try {
    const FormFields fields = decode_form(body);
    std::string again;
    for (const auto& [name, value] : fields.all()) {
      // A non-empty field list always leaves at least "=" in here, so the text is empty only when
      // there were no fields.
      if (!again.empty()) again += '&';
      again += percent_encode(name) + "=" + percent_encode(value);
    }
    // Pieces with an empty encoded name and value ("=") are kept as fields, so the round trip
    // holds field by field.
    check(decode_form(again).all() == fields.all() || again.empty(), "round trip");
  } catch (const BadRequest& refused) {
    check(refused.status() == 400, "decoder status");
  }

  // The same bytes now go through the request reader, with their true size announced; input above
  // the body limit ends in 413.
  CgiVariables variables{{"REQUEST_METHOD", "POST"},
                         {"CONTENT_LENGTH", std::to_string(body.size())},
                         {"CONTENT_TYPE", "application/x-www-form-urlencoded"}};
  std::istringstream stream{std::string(body)};
  try {
    read_cgi_request(variables, stream);
  } catch (const BadRequest& refused) {
    check(refused.status() == 400 || refused.status() == 413, "request status");
  }
}

void template_fill_one_input(std::span<const std::uint8_t> data) {
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  std::size_t calls = 0;
  const std::string filled = fill_template(text, [&](std::string_view name, std::string_view params) {
    ++calls;
    // Checked inside the callback, since only there are the name and parameters of a tag visible.
    check(name.find('>') == std::string_view::npos && params.find('>') == std::string_view::npos,
          "tag stops at the first >");
    return std::string("<");  // never forms a new tag with the text after it
  });
  if (text.find("<#") == std::string_view::npos) check(filled == text, "text without tags unchanged");
  // Also catches a filler that scans its own output: "<#a>#b>" has one "<#", but with "<" put in
  // for the first tag a second scan would find "<#b>" and call again.
  check(calls <= count(text, "<#"), "one call per tag at most");
  const std::string emptied = fill_template(text, [](auto, auto) { return std::string(); });
  check(emptied.size() <= text.size(), "tags only shrink with empty replacements");
}

}  // namespace tessaro::agendo::web::fuzz
