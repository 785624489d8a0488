#pragma once
// Test support: a program run as a child process with exactly the environment and input a test
// gives it, its outputs captured, a time limit, and how it ended (exit code, signal, sanitizer).
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro_test {

struct ProgramRun {
  bool timed_out = false;
  int exit_code = -1;  // when it exited; -1 when a signal ended it
  int signal = 0;      // when a signal ended it
  std::string output;  // standard output
  std::string errors;  // standard error
  std::chrono::milliseconds took{0};

  // A sanitizer's or the C++ runtime's report in the error output ("" when none).
  std::string sanitizer_report() const;
};

// Runs `argv` in `folder` with exactly `environment` (and the sanitizer settings of the test
// run), feeding `input` on standard input; kills it after `limit`.
ProgramRun run_program(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                       const std::map<std::string, std::string>& environment, std::string_view input,
                       std::chrono::milliseconds limit = std::chrono::seconds(60));

std::string read_file(const std::filesystem::path& file);

}  // namespace tessaro_test
