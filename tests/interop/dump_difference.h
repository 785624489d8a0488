#pragma once
// Where two dumps of a table (ours and pxlib's) part, for a readable failure.
#include <string>

namespace tessaro::agendo::interop {

// The first line where two dumps differ.
std::string first_difference(const std::string& ours, const std::string& theirs);

}  // namespace tessaro::agendo::interop
