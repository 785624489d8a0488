#pragma once
// Byte-to-Unicode tables of the supported code pages (upper half only; the lower half is ASCII).
#include <array>

namespace tessaro::paradox {

extern const std::array<char16_t, 128> kCodePage437;
extern const std::array<char16_t, 128> kCodePage850;
extern const std::array<char16_t, 128> kCodePage852;
extern const std::array<char16_t, 128> kCodePage865;
extern const std::array<char16_t, 128> kCodePage866;
extern const std::array<char16_t, 128> kCodePage1250;
extern const std::array<char16_t, 128> kCodePage1251;
extern const std::array<char16_t, 128> kCodePage1252;
extern const std::array<char16_t, 128> kCodePageRoman8;  // HP Roman-8 (IBM 1051)

}  // namespace tessaro::paradox
