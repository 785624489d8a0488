#include "agendo/web/response.h"

#include "common/errors.h"
#include "agendo/web/html.h"
#include "common/text.h"
#include "agendo/web/request_errors.h"

namespace tessaro::agendo::web {

namespace {

std::string without_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') out.push_back(c);
  return out;
}

}  // namespace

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
  set_content("<html><head><title>Moved</title></head><body>This page has moved to <a href=\"" +
              escape_attribute(url) + "\">" + escape_html(url) + "</a>.</body></html>");
}

Response error_response(const std::exception& error) {
  const auto* own = dynamic_cast<const Error*>(&error);
  const auto* refused = dynamic_cast<const BadRequest*>(&error);
  const std::string class_name = own ? own->class_name() : "Exception";
  const std::string message = error.what();

  Response response;
  response.set_status(refused ? refused->status() : 500, without_line_breaks(message));
  response.set_content_type(std::string(kDefaultContentType));
  response.set_content("<html><head><title>Error</title></head><body>"
                       "<h1>Internal Server Error</h1>"
                       "<p>Exception: " + escape_html(class_name) + "</p>"
                       "<p>Message: " + escape_html(message) + "</p>"
                       "</body></html>");
  return response;
}

}  // namespace tessaro::agendo::web
