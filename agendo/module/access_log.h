#pragma once
// The access log "Tessaro.log": one line per request of the main action, ended by CR LF.
// Values are joined with ";" as they are, except that every control or line-separating character
// (C0, DEL, C1, U+2028, U+2029) becomes a blank, so that no value can end its line or start a
// forged one in any viewer, and each value is cut to kMostLoggedValueBytes (a client that sends a
// user name of a megabyte writes a short line). The password is never logged.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/datetime.h"

namespace tessaro::agendo {

struct AccessLogValues {
  DateTime now;
  std::string_view user_name;
  std::string_view command;      // the field "Anfrage" as sent (success line)
  std::string_view from;         // HTTP_FROM (failure line)
  std::string_view remote_addr;  // REMOTE_ADDR
  std::string_view remote_host;  // REMOTE_HOST
};

// A longer value is cut at a character boundary and ends with "…".
inline constexpr std::size_t kMostLoggedValueBytes = 256;

// date-time;user; KORREKT ;command;address;host CR LF
std::string success_log_line(const AccessLogValues& values);
// date-time;user;from;address;host CR LF
std::string failure_log_line(const AccessLogValues& values);
// An attempt the login guard refused, with the moment the refusal ends:
// date-time;user; GESPERRT ;until;address;host CR LF
std::string refusal_log_line(const AccessLogValues& values, DateTime until);
// The value as it is logged: control and line-separating characters as blanks, malformed UTF-8
// bytes as U+FFFD, cut to kMostLoggedValueBytes.
std::string neutralized(std::string_view value);

// Appends the line with one write (created when missing). Only a regular file is written (a link
// in its place is not followed, a named pipe is not waited for); a line that cannot be written is
// lost, with a line on standard error (the web server's error log) for the administrator, and
// the request goes on.
void append_log_line(const std::filesystem::path& file, std::string_view line);

}  // namespace tessaro::agendo
