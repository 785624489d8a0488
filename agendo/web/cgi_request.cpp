#include <algorithm>
#include <cstdlib>

#include "common/text.h"
#include "common/utf8.h"
#include "agendo/web/form_decoder.h"
#include "agendo/web/request.h"
#include "agendo/web/request_errors.h"

namespace tessaro::agendo::web {

namespace {

constexpr const char* kVariableNames[] = {
    "REQUEST_METHOD", "SCRIPT_NAME", "PATH_INFO",    "CONTENT_LENGTH", "CONTENT_TYPE", "REMOTE_ADDR",
    "REMOTE_HOST",    "HTTP_FROM",   "QUERY_STRING", "SERVER_NAME",    "SERVER_PORT",  "HTTPS",
};

std::string variable(const CgiVariables& variables, std::string_view name) {
  const auto found = variables.find(name);
  return found == variables.end() ? std::string{} : found->second;
}

// The most of an oversize body read (and dropped) before the refusal is answered.
constexpr std::size_t kMaxDrainedBytes = 64 * 1024 * 1024;

// CONTENT_LENGTH: empty means no body; one above kMaxBodyBytes for any longer body.
std::size_t content_length(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty()) return 0;
  std::size_t length = 0;
  for (char c : text) {
    if (c < '0' || c > '9') throw BadRequest(400, "Invalid CONTENT_LENGTH");
    if (length > kMaxBodyBytes) break;  // already too long; no overflow
    length = length * 10 + static_cast<std::size_t>(c - '0');
  }
  return std::min(length, kMaxBodyBytes + 1);
}

// Reads what the client sends of an oversize body and drops it: a web server that is still
// writing the body to a program that has gone gives the client an empty reply, not our answer.
void drain(std::istream& body) {
  char block[64 * 1024];
  std::size_t drained = 0;
  while (drained < kMaxDrainedBytes && body.read(block, sizeof block)) drained += sizeof block;
}

// A URL-encoded form, or no content type at all (some clients send none).
bool is_form(std::string_view content_type) {
  const std::string_view media = content_type.substr(0, content_type.find(';'));
  std::string_view trimmed = media;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
  while (!trimmed.empty() && trimmed.front() == ' ') trimmed.remove_prefix(1);
  return trimmed.empty() || iequals(trimmed, "application/x-www-form-urlencoded");
}

}  // namespace

CgiVariables cgi_variables_from_environment() {
  CgiVariables variables;
  for (const char* name : kVariableNames)
    if (const char* value = std::getenv(name)) variables.emplace(name, value);
  return variables;
}

Request read_cgi_request(const CgiVariables& variables, std::istream& body) {
  Request request;
  // Whatever the client sent becomes valid UTF-8 here, before a page, a table or the log sees it.
  request.method = valid_utf8(variable(variables, "REQUEST_METHOD"));
  request.script_name = valid_utf8(variable(variables, "SCRIPT_NAME"));
  request.path_info = valid_utf8(variable(variables, "PATH_INFO"));
  request.content_type = valid_utf8(variable(variables, "CONTENT_TYPE"));
  request.remote_addr = valid_utf8(variable(variables, "REMOTE_ADDR"));
  request.remote_host = valid_utf8(variable(variables, "REMOTE_HOST"));
  request.from = valid_utf8(variable(variables, "HTTP_FROM"));
  request.query = valid_utf8(variable(variables, "QUERY_STRING"));
  request.server_name = valid_utf8(variable(variables, "SERVER_NAME"));
  request.server_port = valid_utf8(variable(variables, "SERVER_PORT"));
  request.https = iequals(variable(variables, "HTTPS"), "on");

  const std::size_t length = content_length(variable(variables, "CONTENT_LENGTH"));
  if (length > kMaxBodyBytes) {
    drain(body);
    throw BadRequest(413, "Request body too large (more than 1048576 bytes)");
  }
  if (length == 0) return request;
  std::string bytes(length, '\0');
  body.read(bytes.data(), static_cast<std::streamsize>(length));
  if (static_cast<std::size_t>(body.gcount()) != length)
    throw BadRequest(400, "Request body shorter than CONTENT_LENGTH");
  if (is_form(request.content_type)) request.fields = decode_form(bytes);
  return request;
}

}  // namespace tessaro::agendo::web
