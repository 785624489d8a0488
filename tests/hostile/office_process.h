#pragma once
// The real agendo run as the web server runs it, against an office data folder of its own, with
// what a test needs around it: a time limit, signal and sanitizer detection, and dumps of every
// table to tell whether anything stored changed.
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro_test {

struct ProgramRun {
  bool timed_out = false;
  int exit_code = -1;  // when it exited
  int signal = 0;      // when a signal ended it
  std::string output;  // standard output
  std::string errors;  // standard error
  std::chrono::milliseconds took{0};

  // A sanitizer's or the C++ runtime's report in the error output ("" when none).
  std::string sanitizer_report() const;
};

// Runs `argv` in `folder` with exactly `environment`, feeding `input` on standard input; kills it
// after `limit`.
ProgramRun run_program(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                       const std::map<std::string, std::string>& environment, std::string_view input,
                       std::chrono::milliseconds limit);

// A CGI answer taken apart.
struct CgiAnswer {
  bool well_formed = false;  // header lines, an empty line, a Status line with a 3-digit code
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string content;
  std::string header(std::string_view name) const;  // "" when absent; names without regard to case
};
CgiAnswer parse_cgi_answer(std::string_view output);

// A temporary installation: root/daten (a copy of a demo office), root/scripts (the templates of
// site/scripts), root/Tessaro.conf naming the data folder.
class Office {
 public:
  // The demo office is made once per process by pdxtool and copied for each Office.
  explicit Office(std::string_view name);
  ~Office();
  Office(const Office&) = delete;
  Office& operator=(const Office&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path data() const { return root_ / "daten"; }
  std::filesystem::path scripts() const { return root_ / "scripts"; }
  std::filesystem::path settings() const { return root_ / "Tessaro.conf"; }
  int year() const;                                 // the year folder of the contract tables
  void set_data_folder(const std::string& folder);  // rewrites the settings file

  // CGI variables of a POST to /scripts/agendo.exe + path with `body`.
  std::map<std::string, std::string> environment(std::string_view path, std::string_view body) const;
  ProgramRun post(std::string_view path, std::string_view body,
                  std::chrono::milliseconds limit = std::chrono::seconds(60)) const;
  ProgramRun run(const std::map<std::string, std::string>& environment, std::string_view body,
                 std::chrono::milliseconds limit = std::chrono::seconds(60)) const;

  // `pdxtool dump` of every table under `folder` (default: the data folder), by relative path.
  std::map<std::string, std::string> dump_all() const;
  std::map<std::string, std::string> dump_all(const std::filesystem::path& folder) const;
  // `pdxtool check` of every table: the failures' messages, empty when all pass.
  std::vector<std::string> check_all(const std::filesystem::path& folder) const;

 private:
  std::filesystem::path root_;
};

std::string read_file(const std::filesystem::path& file);

}  // namespace tessaro_test
