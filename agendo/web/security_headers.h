#pragma once
// The header fields that tell the browser how to treat every answer of the program, whatever web
// server runs it: what the page may load and run (Content-Security-Policy, which also forbids
// framing), no guessing of content types, no address of ours in the Referer of other sites,
// HTTPS only from now on when the answer came over HTTPS, and pages kept by the user's own browser
// only: never by a shared cache, and asked for again before they are used for a new request, but
// shown again by Back and forward as they were (a page kept with "no-store" cannot be: the browser
// would have to send its form again, and asks "Confirm Form Resubmission"). "Abmelden" clears
// what the browser kept (kClearKeptPages).
#include <string_view>

#include "agendo/web/response.h"

namespace tessaro::agendo::web {

inline constexpr std::string_view kPageCaching = "private, no-cache";
// Sent with the answer to "Abmelden": the browser drops the pages it kept of this site.
inline constexpr std::string_view kClearKeptPages = "\"cache\"";

struct SecurityHeaders {
  std::string_view content_security_policy;
  bool https = false;  // the request came over HTTPS (CGI variable HTTPS=on)
};

// Adds the fields; a field the answer has set itself (the download's Cache-Control) is kept.
void add_security_headers(Response& response, const SecurityHeaders& headers);

// True when the web server says the request came over HTTPS (the CGI variable HTTPS is "on").
bool https_from_environment();

}  // namespace tessaro::agendo::web
