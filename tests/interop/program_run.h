#pragma once
// Running the dump programs (ours and pxlib's) as separate processes and comparing their output.
#include <filesystem>
#include <string>
#include <vector>

namespace tessaro::agendo::interop {

struct Output {
  int status = -1;
  std::string out;
  std::string err;
};

std::string read_file(const std::filesystem::path& path);

// Runs a program (no shell) with its standard output and error captured in files in `scratch`.
Output run(const std::vector<std::string>& args, const std::filesystem::path& scratch);

// The first line where two dumps differ, for a readable failure.
std::string first_difference(const std::string& ours, const std::string& theirs);

}  // namespace tessaro::agendo::interop
