#include "agendo/web/response.h"

#include <algorithm>

#include "common/errors.h"
#include "agendo/web/html.h"
#include "common/text.h"
#include "common/utf8.h"
#include "agendo/web/request_errors.h"

namespace tessaro::agendo::web {

namespace {

// Web servers take a status line of a few kilobytes at most (Apache refuses a longer one and
// answers with its own page): the reason is cut well below that.
constexpr std::size_t kMaxReasonBytes = 200;

// The heading of the error page: what kind of failure the status says it is.
std::string_view heading_of(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 413: return "Request Entity Too Large";
    default: return "Internal Server Error";
  }
}

}  // namespace

std::string status_reason(std::string_view message) {
  const std::string text = valid_utf8(message);
  std::string out;
  out.reserve(std::min(text.size(), kMaxReasonBytes));
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = at;
    next_code_point(text, at);
    if (out.size() + (at - start) > kMaxReasonBytes) break;  // whole characters only
    const auto byte = static_cast<unsigned char>(text[start]);
    if (byte == '\r' || byte == '\n') continue;
    if (byte < 0x20 || byte == 0x7F) out.push_back(' ');
    else out.append(text, start, at - start);
  }
  return out;
}

void Response::set_status(int status, std::string reason) {
  status_ = status;
  reason_ = std::move(reason);
}

void Response::set_content(std::string content) {
  content_ = std::move(content);
  content_file_.reset();
}

void Response::set_content_file(ReadOnlyFile file) {
  content_.clear();
  content_file_ = std::move(file);
}

void Response::add_header(std::string name, std::string value) {
  headers_.emplace_back(std::move(name), std::move(value));
}

std::string Response::header(std::string_view name) const {
  for (const auto& [header_name, value] : headers_)
    if (iequals(header_name, name)) return value;
  return {};
}

void Response::redirect(std::string_view url) {
  set_status(302, "Found");
  add_header("Location", std::string(url));
  set_content("<html><head><title>Moved</title></head><body>This page has moved to <a href=\"" + escape_attribute(url) +
              "\">" + escape_html(url) + "</a>.</body></html>");
}

Response error_response(const std::exception& error) {
  const auto* own = dynamic_cast<const Error*>(&error);
  const auto* refused = dynamic_cast<const BadRequest*>(&error);
  const std::string class_name = own ? own->class_name() : "Exception";
  const std::string message = error.what();

  const int status = refused ? refused->status() : 500;
  Response response;
  response.set_status(status, status_reason(message));
  response.set_content_type(std::string(kDefaultContentType));
  // The whole message stays in the page; the status line carries its safe beginning.
  response.set_content(
      "<html><head><title>Error</title></head><body>"
      "<h1>" +
      std::string(heading_of(status)) +
      "</h1>"
      "<p>Exception: " +
      escape_html(class_name) +
      "</p>"
      "<p>Message: " +
      escape_html(valid_utf8(message)) +
      "</p>"
      "</body></html>");
  return response;
}

}  // namespace tessaro::agendo::web
