#pragma once
// Small text helpers of the demo generator.
#include <cstdint>
#include <string>
#include <string_view>

namespace tessaro::demo {

// The first `max_chars` characters of a UTF-8 text (whole characters).
std::string fit(std::string_view utf8, std::size_t max_chars);
// A name as it appears in e-mail and web addresses: lower case, umlauts spelled out
// ("Jäger & Söhne" -> "jaeger-soehne"), only a-z, 0-9, "." and "-".
std::string slug(std::string_view utf8);
// German thousands points: 55250 -> "55.250".
std::string thousands(std::int64_t number);

}  // namespace tessaro::demo
