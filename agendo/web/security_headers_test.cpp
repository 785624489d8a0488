/*
 * Checks which header fields an answer ends up with and how the HTTPS variable is read. The first
 * test passes the HTTPS flag in directly and needs no environment. The second changes the
 * environment of the whole test process and unsets the variable at the end, so that later tests do
 * not see it.
 */
#include "agendo/web/security_headers.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace tessaro::agendo::web {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

TEST(SecurityHeaders, EveryAnswerGetsThemAndHstsOnlyOverHttps) {
  struct Case {
    const char* what;
    bool https;
    Headers own;       // set by the answer before
    Headers expected;  // all headers afterwards
  };
  const Case kCases[] = {
      {"page over HTTP",
       false,
       {},
       {{"Content-Security-Policy", "default-src 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "same-origin"},
        {"Cache-Control", "private, no-cache"}}},
      {"page over HTTPS",
       true,
       {},
       {{"Content-Security-Policy", "default-src 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "same-origin"},
        {"Cache-Control", "private, no-cache"},
        {"Strict-Transport-Security", "max-age=31536000"}}},
      {"download keeps its own caching",
       false,
       {{"Content-Disposition", "inline; filename=\"a.pdf\""}, {"cache-control", "\"public, must-revalidate\""}},
       {{"Content-Disposition", "inline; filename=\"a.pdf\""},
        {"cache-control", "\"public, must-revalidate\""},
        {"Content-Security-Policy", "default-src 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "same-origin"}}},
  };
  for (const Case& c : kCases) {
    Response response;
    for (const auto& [name, value] : c.own) response.add_header(name, value);
    add_security_headers(response, {"default-src 'none'", c.https});
    // Comparing the whole list also fixes the order, the answer's own fields first, and shows that
    // no extra field such as Strict-Transport-Security slipped in.
    EXPECT_EQ(response.headers(), c.expected) << c.what;
  }
}

TEST(SecurityHeaders, HttpsComesFromTheCgiVariable) {
  struct Case {
    const char* value;  // nullptr: not set
    bool https;
  };
  // Unset and empty are separate cases because getenv gives a null pointer for one and an empty
  // string for the other.
  constexpr Case kCases[] = {{nullptr, false}, {"", false}, {"off", false}, {"on", true}, {"ON", true}};
  for (const Case& c : kCases) {
    // The final 1 overwrites the value left by the case before.
    if (c.value) ::setenv("HTTPS", c.value, 1);
    else ::unsetenv("HTTPS");
    EXPECT_EQ(https_from_environment(), c.https) << (c.value ? c.value : "(unset)");
  }
  ::unsetenv("HTTPS");
}

}  // namespace
}  // namespace tessaro::agendo::web
