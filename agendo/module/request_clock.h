#pragma once
// The moment a request runs at: the system clock, or, as a test hook for process tests only, a
// fixed moment from the environment: TESSARO_NOW="2026-12-14 10:00:00" is honoured only when
// TESSARO_TEST_CLOCK=1 is set too (an installation never sets either).
#include <optional>
#include <string_view>

#include "common/datetime.h"

namespace tessaro::agendo {

// "yyyy-mm-dd hh:mm:ss" (the time may be left out); nullopt for anything else.
std::optional<DateTime> parse_clock_setting(std::string_view text);

// The test hook's moment when it is switched on, else the system clock. A set but unreadable
// TESSARO_NOW raises Error (the test is wrong, not the request).
DateTime request_clock();

}  // namespace tessaro::agendo
