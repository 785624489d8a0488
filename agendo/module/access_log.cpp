#include "agendo/module/access_log.h"

#include <fcntl.h>
#include <unistd.h>

#include "common/german_format.h"

namespace tessaro::agendo {

std::string neutralized(std::string_view value) {
  std::string out(value);
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = ' ';
  }
  return out;
}

std::string success_log_line(const AccessLogValues& values) {
  return format_date_time(values.now) + ";" + neutralized(values.user_name) + "; KORREKT ;" +
         neutralized(values.command) + ";" + neutralized(values.remote_addr) + ";" + neutralized(values.remote_host) +
         "\r\n";
}

std::string failure_log_line(const AccessLogValues& values) {
  return format_date_time(values.now) + ";" + neutralized(values.user_name) + ";" + neutralized(values.from) + ";" +
         neutralized(values.remote_addr) + ";" + neutralized(values.remote_host) + "\r\n";
}

std::string refusal_log_line(const AccessLogValues& values, DateTime until) {
  return format_date_time(values.now) + ";" + neutralized(values.user_name) + "; GESPERRT ;" + format_date_time(until) +
         ";" + neutralized(values.remote_addr) + ";" + neutralized(values.remote_host) + "\r\n";
}

void append_log_line(const std::filesystem::path& file, std::string_view line) {
  // One write on a file opened for appending: lines of concurrent requests do not interleave.
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = ::write(fd, line.data() + written, line.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace tessaro::agendo
