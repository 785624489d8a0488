#pragma once
// HMAC-SHA256 (RFC 2104) over libcrypto's SHA-256, and the comparison of two MACs in constant
// time. agendo is linked statically; libcrypto's MAC and digest objects (EVP) load their
// algorithms through providers, which bring dlopen and the resolver into a static program, so
// the MAC is built here on the digest's own functions.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace tessaro::agendo {

using Sha256Digest = std::array<std::uint8_t, 32>;

// The MAC of the pieces joined, in order, under `key`.
Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::initializer_list<std::string_view> pieces);

// True when both hold the same bytes; the time taken does not depend on where they differ.
bool same_bytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

}  // namespace tessaro::agendo
