#pragma once
// Session tokens: after a correct login every page carries one in the field "Password" instead of
// the password, so that the password itself never stands in a page. A token names its user
// (through its MAC), the moment it expires (kSessionSeconds after the login) and a tag of the
// employee's stored password; all of it is signed with HMAC-SHA256 under the installation's key
// (agendo/module/session_key.h). A token signed with another key, changed in any byte, expired,
// or made before the user's password changed logs nobody in.
//
// Text: "S1." expiry (seconds since 1970, decimal) "." tag (32 hex digits) "." MAC (64 hex digits).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agendo/module/session_key.h"

namespace tessaro::agendo {

inline constexpr std::int64_t kSessionSeconds = 12 * 60 * 60;  // a working day

using PasswordTag = std::array<std::uint8_t, 16>;

// The tag of an employee's stored password: changes when the password changes, and tells
// nothing about the password without the key.
PasswordTag password_tag(const SessionKey& key, std::string_view user, std::string_view stored_password);

// A token for `user` with that stored password, expiring kSessionSeconds after `now`.
std::string make_session_token(const SessionKey& key, std::string_view user, std::string_view stored_password,
                               std::int64_t now);

// The password tag of `text` when it is a token for `user` signed with `key` that has not expired
// at `now` (and was not made in the future); nullopt otherwise.
std::optional<PasswordTag> signed_session(const SessionKey& key, std::string_view user, std::string_view text,
                                          std::int64_t now);

}  // namespace tessaro::agendo
