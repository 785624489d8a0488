#pragma once
// Broken files are reported as DatabaseError naming the file and the place: never trusted, never
// read past their end.
#include <cstdint>
#include <string>
#include <string_view>

namespace tessaro::paradox {

// Where in a file something was found.
struct FilePlace {
  std::string file;          // the file's name as shown to the user
  std::int64_t block = -1;   // block number, -1 = the header
  std::int64_t offset = -1;  // byte offset in the file, -1 = unknown
};

[[noreturn]] void throw_corrupt(const FilePlace& place, std::string_view what);
std::string describe(const FilePlace& place);

}  // namespace tessaro::paradox
