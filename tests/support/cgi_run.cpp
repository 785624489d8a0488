/*
 * Builds the variables that describe a form post to a CGI program and splits such a program's
 * answer into headers, content and status. The parser collects the headers first and then takes
 * the status from them through the same case-insensitive lookup that tests use.
 */
#include "tests/support/cgi_run.h"

#include <cstdlib>

#include "common/text.h"

namespace tessaro_test {

std::map<std::string, std::string> cgi_post_environment(const std::filesystem::path& settings, std::string_view path,
                                                        std::string_view body) {
  return {{"TESSARO_CONFIG", settings.string()},
          {"GATEWAY_INTERFACE", "CGI/1.1"},
          {"REQUEST_METHOD", "POST"},
          {"SCRIPT_NAME", "/scripts/agendo.exe"},
          {"PATH_INFO", std::string(path)},
          {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
          {"CONTENT_LENGTH", std::to_string(body.size())},
          {"REMOTE_ADDR", "127.0.0.1"}};
}

std::string CgiAnswer::header(std::string_view name) const {
  // A repeated header gives the value of its first line.
  for (const auto& [header_name, value] : headers)
    if (tessaro::iequals(header_name, name)) return value;
  return {};
}

CgiAnswer parse_cgi_answer(std::string_view output) {
  CgiAnswer answer;
  const auto end = output.find("\r\n\r\n");
  // Without an empty line the defaults stand: status 0, no headers, not well formed.
  if (end == std::string_view::npos) return answer;
  answer.content = std::string(output.substr(end + 4));
  std::size_t start = 0;
  bool lines_ok = true;
  while (start < end) {
    std::size_t line_end = output.find("\r\n", start);
    if (line_end > end) line_end = end;
    const std::string_view line = output.substr(start, line_end - start);
    const auto colon = line.find(':');
    // A bad line only clears the flag; the loop goes on, so the other headers can still be read. A
    // bare line feed within a line counts as bad too.
    if (colon == std::string_view::npos || colon == 0 || line.find('\n') != std::string_view::npos) lines_ok = false;
    else {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      answer.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    start = line_end + 2;
  }
  const std::string status = answer.header("Status");
  if (status.size() >= 3) answer.status = std::atoi(status.substr(0, 3).c_str());
  // "404 Not Found" gives 404 from its first three characters; text without a leading number gives
  // 0, which this range refuses.
  answer.well_formed = lines_ok && answer.status >= 100 && answer.status <= 599;
  return answer;
}

}  // namespace tessaro_test
