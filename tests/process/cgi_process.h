#pragma once
// Running a CGI program as the web server does, and reading its answer apart.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro::agendo::process_test {

struct CgiRun {
  int exit_code = -1;  // -1 when the program did not exit normally (crash, signal)
  std::string output;  // everything written to standard output
  std::string errors;  // everything written to standard error
};

// Runs `program` in `folder` with exactly the given environment and `body` on standard input.
CgiRun run_cgi(const std::string& program, const std::string& folder,
               const std::map<std::string, std::string>& environment, std::string_view body);

struct CgiAnswer {
  int status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string content;
  bool well_formed = false;  // a Status line and an empty line before the content

  std::string header(std::string_view name) const;
};

CgiAnswer parse_cgi_answer(const std::string& output);

}  // namespace tessaro::agendo::process_test
