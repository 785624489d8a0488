#pragma once
// The header fields that tell the browser how to treat every answer of the program, whatever web
// server runs it: what the page may load and run (Content-Security-Policy, which also forbids
// framing), no guessing of content types, no address of ours in the Referer of other sites,
// HTTPS only from now on when the answer came over HTTPS, and nothing kept in the browser's
// cache (every page carries the user's password in a hidden field).
#include <string_view>

#include "agendo/web/response.h"

namespace tessaro::agendo::web {

struct SecurityHeaders {
  std::string_view content_security_policy;
  bool https = false;  // the request came over HTTPS (CGI variable HTTPS=on)
};

// Adds the fields; a field the answer has set itself (the download's Cache-Control) is kept.
void add_security_headers(Response& response, const SecurityHeaders& headers);

// True when the web server says the request came over HTTPS (the CGI variable HTTPS is "on").
bool https_from_environment();

}  // namespace tessaro::agendo::web
