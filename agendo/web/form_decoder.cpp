/*
 * Cuts a form body into pieces and decodes each name and value on its own. The cutting is done on
 * the encoded text, so an escaped "&" or "=" (%26, %3D) stays part of its name or value.
 */
#include "agendo/web/form_decoder.h"

#include <string>

#include "agendo/web/request_errors.h"
#include "common/utf8.h"

namespace tessaro::agendo::web {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string decode_form_component(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      // A digit beyond the end counts as -1, so "%" and "%4" at the end are refused without
      // reading past the text.
      const int high = i + 1 < text.size() ? hex_digit(text[i + 1]) : -1;
      const int low = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
      if (high < 0 || low < 0) throw BadRequest(400, "Malformed form data: \"%\" is not followed by two hex digits");
      // "%C3" gives 12 * 16 + 3 = 195.
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  // Only the whole component can be checked: one character may come from several escapes, as in
  // "%C3%A4".
  return valid_utf8(out);
}

FormFields decode_form(std::string_view body) {
  FormFields fields;
  while (!body.empty()) {
    const auto end = body.find('&');
    const std::string_view piece = body.substr(0, end);
    // Without the npos case, end + 1 would wrap to 0 and the loop would never end.
    body = end == std::string_view::npos ? std::string_view{} : body.substr(end + 1);
    if (piece.empty()) continue;
    const auto equals = piece.find('=');
    if (equals == std::string_view::npos) {
      fields.add(decode_form_component(piece), {});
    } else {
      fields.add(decode_form_component(piece.substr(0, equals)), decode_form_component(piece.substr(equals + 1)));
    }
  }
  return fields;
}

}  // namespace tessaro::agendo::web
