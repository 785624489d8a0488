#pragma once
// The answer of one request: status, headers and content. The content is text held in memory,
// or an open file that is streamed in blocks when the answer is written (downloads of any size in
// constant memory).
#include <exception>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/contained_file.h"

namespace tessaro::agendo::web {

inline constexpr std::string_view kDefaultContentType = "text/html; charset=utf-8";

class Response {
 public:
  int status() const { return status_; }
  const std::string& reason() const { return reason_; }
  void set_status(int status, std::string reason);

  // Replaces the content (and drops a content file).
  void set_content(std::string content);
  const std::string& content() const { return content_; }
  // The content becomes the bytes of the open `file`, read when the answer is written.
  void set_content_file(ReadOnlyFile file);
  const std::optional<ReadOnlyFile>& content_file() const { return content_file_; }

  void set_content_type(std::string type) { content_type_ = std::move(type); }
  const std::string& content_type() const { return content_type_; }
  // Sent as the header field "Title" when not empty.
  void set_title(std::string title) { title_ = std::move(title); }
  const std::string& title() const { return title_; }
  void add_header(std::string name, std::string value);
  const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }
  // The first header field of that name (without regard to case), or "".
  std::string header(std::string_view name) const;

  // 302 to `url` with a "Location" header and a short HTML page linking to it.
  void redirect(std::string_view url);

 private:
  int status_ = 200;
  std::string reason_ = "OK";
  std::string content_type_{kDefaultContentType};
  std::string title_;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::string content_;
  std::optional<ReadOnlyFile> content_file_;
};

// The error answer: status 500 (or the status a BadRequest carries, with a heading of its own:
// "Bad Request", "Request Entity Too Large"), the message as the reason made safe for a status
// line (status_reason), and a short HTML page naming the error's class and whole message, both
// escaped.
Response error_response(const std::exception& error);
// A message as the reason of a status line: valid UTF-8, without CR and LF, other control
// characters as blanks, cut to at most 200 bytes at a character boundary.
std::string status_reason(std::string_view message);

// Writes the answer in CGI form ("Status:", the header fields, a blank line, the content).
// Header names and values lose CR, LF and other control characters, so no value can add a
// header field of its own. A content file is read through its open descriptor (the file that
// was checked, whatever its name leads to meanwhile).
void write_cgi_response(const Response& response, std::ostream& out);
struct ServerFileSending;
// The same, where `out` writes to the descriptor `out_fd`: the head goes through `out`; a content
// file is handed to the web server as the descriptor the program holds where `sending` allows it
// (agendo/web/server_sendfile.h), else its bytes go from that descriptor straight to `out_fd`
// (agendo/web/file_sending.h).
void write_cgi_response(const Response& response, std::ostream& out, int out_fd, const ServerFileSending& sending);

}  // namespace tessaro::agendo::web
