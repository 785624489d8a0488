#pragma once
// The access log "Tessaro.log": one line per request of the main action, ended by CR LF.
// Values are joined with ";" as they are, except control characters (CR, LF, ...), which become
// blanks so that no value can end its line or start a forged one. The password is never logged.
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

// date-time;user; KORREKT ;command;address;host CR LF
std::string success_log_line(const AccessLogValues& values);
// date-time;user;from;address;host CR LF
std::string failure_log_line(const AccessLogValues& values);
// An attempt the login guard refused, with the moment the refusal ends:
// date-time;user; GESPERRT ;until;address;host CR LF
std::string refusal_log_line(const AccessLogValues& values, DateTime until);
// The value with control characters replaced by blanks.
std::string neutralized(std::string_view value);

// Appends the line (created when missing). Errors are ignored: the request goes on.
void append_log_line(const std::filesystem::path& file, std::string_view line);

}  // namespace tessaro::agendo
