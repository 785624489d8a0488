/*
 * Words a place in a file and throws it, with the reason, as a DatabaseError.
 */
#include "paradox/format/corruption.h"

#include "common/errors.h"

namespace tessaro::paradox {

// Block 3 at offset 20 of T.DB reads "T.DB, block 3, offset 20".
std::string describe(const FilePlace& place) {
  std::string text = place.file;
  if (place.block >= 0) text += ", block " + std::to_string(place.block);
  else text += ", header";
  if (place.offset >= 0) text += ", offset " + std::to_string(place.offset);
  return text;
}

void throw_corrupt(const FilePlace& place, std::string_view what) {
  throw DatabaseError("corrupt table file " + describe(place) + ": " + std::string(what));
}

}  // namespace tessaro::paradox
