/*
 * Reads both dumps in step and describes the first line whose text differs or that just one of
 * them has; a dump that ends early is shown as ended against the other's next line.
 */
#include "tests/interop/dump_difference.h"

#include <sstream>

namespace tessaro::agendo::interop {

std::string first_difference(const std::string& ours, const std::string& theirs) {
  std::istringstream left(ours), right(theirs);
  std::string l, r;
  for (int line = 1;; ++line) {
    const bool more_left = static_cast<bool>(std::getline(left, l));
    const bool more_right = static_cast<bool>(std::getline(right, r));
    if (!more_left && !more_right) return "no difference";
    if (l != r || more_left != more_right)
      return "line " + std::to_string(line) + ":\n  ours:  " + (more_left ? l : "<end>") +
             "\n  pxlib: " + (more_right ? r : "<end>");
  }
}

}  // namespace tessaro::agendo::interop
