/*
 * Adds browser-facing header fields to an answer, each only where the answer has none of that
 * name. It therefore has to run after the answer has set its own fields: add_header appends
 * without looking, so a later one would stand beside the default.
 */
#include "agendo/web/security_headers.h"

#include <cstdlib>
#include <string>

#include "common/text.h"

namespace tessaro::agendo::web {

namespace {

// A year; sent only over HTTPS, where the browser heeds it.
constexpr std::string_view kStrictTransportSecurity = "max-age=31536000";

void add_unless_set(Response& response, std::string_view name, std::string_view value) {
  // Ignoring case matters: an answer's own "cache-control" must also keep the default away.
  for (const auto& [header_name, ignored] : response.headers())
    if (iequals(header_name, name)) return;
  response.add_header(std::string(name), std::string(value));
}

}  // namespace

void add_security_headers(Response& response, const SecurityHeaders& headers) {
  add_unless_set(response, "Content-Security-Policy", headers.content_security_policy);
  add_unless_set(response, "X-Content-Type-Options", "nosniff");
  add_unless_set(response, "Referrer-Policy", "same-origin");
  add_unless_set(response, "Cache-Control", kPageCaching);
  if (headers.https) add_unless_set(response, "Strict-Transport-Security", kStrictTransportSecurity);
}

bool https_from_environment() {
  const char* value = std::getenv("HTTPS");
  return value != nullptr && iequals(value, "on");
}

}  // namespace tessaro::agendo::web
