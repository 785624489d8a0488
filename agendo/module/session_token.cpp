/*
 * Builds and checks the signed text that stands in for the password during a session.
 * make_session_token derives a tag from the stored password, joins it to the expiry and signs both
 * together with the user name through token_mac. signed_session takes such a text apart,
 * recomputes the MAC for the user it is given and returns the tag only if MAC and expiry hold. It
 * never sees the stored password, so a changed password shows only when the caller compares the
 * returned tag with a fresh password_tag.
 */
#include "agendo/module/session_token.h"

#include <algorithm>
#include <charconv>
#include <span>

#include "agendo/module/hmac_sha256.h"

namespace tessaro::agendo {

namespace {

constexpr std::string_view kPrefix = "S1.";
constexpr char kHexDigits[] = "0123456789abcdef";

std::string hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    // High half first, so 0xa7 becomes "a7"; from_hex reads the pairs in the same order.
    out.push_back(kHexDigits[byte >> 4]);
    out.push_back(kHexDigits[byte & 15]);
  }
  return out;
}

// Lower-case hex digits only, exactly as many as `out` holds.
bool from_hex(std::string_view text, std::span<std::uint8_t> out) {
  // Must come before the loop, which indexes text by the size of out.
  if (text.size() != out.size() * 2) return false;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int high = digit(text[2 * i]), low = digit(text[2 * i + 1]);
    // Bytes before the bad digit are already written, so out means nothing after a false.
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return true;
}

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The user's length comes first, so that no two (user, rest) pairs give the same bytes.
Sha256Digest token_mac(const SessionKey& key, std::string_view user, std::string_view expiry, const PasswordTag& tag) {
  const std::string user_length = std::to_string(user.size());
  return hmac_sha256(key, {"tessaro session 1\n", user_length, ":", user, ":", expiry, ":", as_text(tag)});
}

}  // namespace

PasswordTag password_tag(const SessionKey& key, std::string_view user, std::string_view stored_password) {
  const std::string user_length = std::to_string(user.size());
  // The first line differs from the one in token_mac, which keeps the two uses of the same key
  // apart. The password comes last and so needs no length of its own.
  const Sha256Digest mac = hmac_sha256(key, {"tessaro password 1\n", user_length, ":", user, ":", stored_password});
  PasswordTag tag{};
  std::copy_n(mac.begin(), tag.size(), tag.begin());
  return tag;
}

std::string make_session_token(const SessionKey& key, std::string_view user, std::string_view stored_password,
                               std::int64_t now) {
  // With now = 1000 the expiry is 44200: signed_session accepts the token from 1000 up to 44199
  // and refuses it at 44200.
  const std::string expiry = std::to_string(now + kSessionSeconds);
  const PasswordTag tag = password_tag(key, user, stored_password);
  return std::string(kPrefix) + expiry + "." + hex(tag) + "." + hex(token_mac(key, user, expiry, tag));
}

std::optional<PasswordTag> signed_session(const SessionKey& key, std::string_view user, std::string_view text,
                                          std::int64_t now) {
  if (!text.starts_with(kPrefix)) return std::nullopt;
  text.remove_prefix(kPrefix.size());
  const std::size_t dot = text.find('.');
  // 19 digits are the most a positive 64-bit number can have. Without a leading zero each expiry
  // has one spelling only.
  if (dot == std::string_view::npos || dot == 0 || dot > 19 || text[0] == '0') return std::nullopt;
  const std::string_view expiry = text.substr(0, dot);
  std::int64_t expires = 0;
  const auto [end, error] = std::from_chars(expiry.data(), expiry.data() + expiry.size(), expires);
  // Refuses numbers that overflow, such as nineteen nines, and text with anything after the
  // digits, such as "12x".
  if (error != std::errc() || end != expiry.data() + expiry.size()) return std::nullopt;
  text.remove_prefix(dot + 1);
  PasswordTag tag{};
  Sha256Digest mac{};
  // 32 + 1 + 64 = 97 characters must be left. The size is tested first because the index and the
  // substr calls after it rely on it.
  if (text.size() != tag.size() * 2 + 1 + mac.size() * 2 || text[tag.size() * 2] != '.' ||
      !from_hex(text.substr(0, tag.size() * 2), tag) || !from_hex(text.substr(tag.size() * 2 + 1), mac))
    return std::nullopt;
  // The MAC covers the expiry as it was received, not a number printed anew. Neither the expiry
  // nor the tag may be used before this check.
  if (!same_bytes(mac, token_mac(key, user, expiry, tag))) return std::nullopt;
  // Expired, or made more than a working day ahead (a clock set back since).
  if (now >= expires || expires - now > kSessionSeconds) return std::nullopt;
  return tag;
}

}  // namespace tessaro::agendo
