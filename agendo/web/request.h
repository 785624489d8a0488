#pragma once
// One CGI request: the CGI variables the module uses and the decoded form body. The query
// string is never read for fields: the module reads posted forms only (the calendar feed, which
// calendar apps fetch with GET, reads its own query).
#include <cstddef>
#include <istream>
#include <map>
#include <string>
#include <string_view>

#include "agendo/web/form_fields.h"

namespace tessaro::agendo::web {

// The largest body read; a longer one is refused with 413 (the web server's LimitRequestBody in
// site/conf/httpd.def is the same).
inline constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

struct Request {
  std::string method;        // REQUEST_METHOD
  std::string script_name;   // SCRIPT_NAME, e.g. "/scripts/agendo.exe"
  std::string path_info;     // PATH_INFO, e.g. "/tessaro"
  std::string content_type;  // CONTENT_TYPE
  std::string remote_addr;   // REMOTE_ADDR
  std::string remote_host;   // REMOTE_HOST
  std::string from;          // HTTP_FROM
  std::string query;         // QUERY_STRING, undecoded
  std::string server_name;   // SERVER_NAME (the web server's configured name)
  std::string server_port;   // SERVER_PORT
  bool https = false;        // HTTPS is "on"
  FormFields fields;         // the posted form
};

// CGI variable name -> value; a variable that is not set is missing (read as empty text).
using CgiVariables = std::map<std::string, std::string, std::less<>>;

// The CGI variables this layer reads, from the process environment.
CgiVariables cgi_variables_from_environment();

// Reads CONTENT_LENGTH bytes of `body` and decodes them when the content type is a URL-encoded
// form (or not given). BadRequest: CONTENT_LENGTH not a number (400), above kMaxBodyBytes (413,
// after reading and dropping what the client sends, up to 64 MiB), fewer bytes than announced
// (400), a malformed encoding (400). Variables and fields are valid UTF-8: malformed bytes become
// U+FFFD.
Request read_cgi_request(const CgiVariables& variables, std::istream& body);

}  // namespace tessaro::agendo::web
