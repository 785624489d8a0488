#pragma once
// The personal calendar feed: a read-only address that a phone's calendar subscribes to
// (GET /scripts/agendo.exe/kalender?n=<employee>&k=<secret>). The secret is no password: it is
// HMAC-SHA256 under the installation's key (session_key.h) of the employee's number and a
// generation of the employee's feed, base64url. Making a new secret raises the generation,
// which ends the old one. The generations are kept in the state folder ("Tessaro.kalender",
// one line "<employee> <generation>" each), replaced whole (temporary file + rename) under a
// lock of their own, so that a reader never sees half a file and no renewal is lost.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agendo/module/session_key.h"

namespace tessaro::agendo {

inline constexpr const char* kFeedGenerationsFile = "Tessaro.kalender";

// The secret of the employee's feed in that generation (43 characters of base64url).
std::string feed_secret(const SessionKey& key, std::int64_t employee, std::int64_t generation);

// A number written as decimal digits and nothing else ("42"; not "+42", " 42", "4x"); nullopt
// otherwise. The feed's address and the generations file write their numbers so.
std::optional<std::int64_t> whole_number(std::string_view text);
// True when `given` is that secret; compared in constant time.
bool feed_secret_matches(const SessionKey& key, std::int64_t employee, std::int64_t generation, std::string_view given);

class FeedGenerations {
 public:
  explicit FeedGenerations(std::filesystem::path file) : file_(std::move(file)) {}
  // The employee's generation (0 when none was made). Throws FileError when the file exists
  // but cannot be read or holds anything else than its lines (an old secret must not come back).
  std::int64_t of(std::int64_t employee) const;
  // Raises the employee's generation by one and returns it; throws FileError when it cannot be
  // stored.
  std::int64_t renew(std::int64_t employee);

 private:
  std::filesystem::path file_;
};

// Where the feed is reached: the scheme, the server's configured name and port. The web server
// gives its own configured name (ServerName with UseCanonicalName On), never the Host a client
// named. HTTPS is used when the settings name an HttpsPort or the request came over HTTPS.
struct FeedServer {
  std::string name;  // SERVER_NAME
  std::string port;  // SERVER_PORT
  bool https = false;
  std::string script_name;  // SCRIPT_NAME
};
struct FeedAddress {
  std::string url;     // https://host:port/scripts/agendo.exe/kalender?n=..&k=..; empty: unknown
  std::string webcal;  // the same as webcal://...
  bool https = false;
};
FeedAddress feed_address(const FeedServer& server, std::optional<int> https_port, std::int64_t employee,
                         std::string_view secret);

// The block of the page "Kalender abonnieren" (the tag "Kalenderabo"), escaped.
std::string subscription_html(const FeedAddress& address);

}  // namespace tessaro::agendo
