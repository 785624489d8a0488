#pragma once
// Test support: the CGI variables the web server sets for a form post to agendo, and agendo's
// answer taken apart (the process tests of several folders read answers the same way).
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaro_test {

// The variables of a POST of a form `body` to /scripts/agendo.exe + `path`, with the settings
// file agendo is to read; a test adds or changes variables as it needs.
std::map<std::string, std::string> cgi_post_environment(const std::filesystem::path& settings, std::string_view path,
                                                        std::string_view body);

// A CGI answer taken apart.
struct CgiAnswer {
  bool well_formed = false;  // header lines, an empty line, a Status line with a 3-digit code
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string content;
  std::string header(std::string_view name) const;  // "" when absent; names without regard to case
};
CgiAnswer parse_cgi_answer(std::string_view output);

}  // namespace tessaro_test
