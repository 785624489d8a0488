#include "agendo/module/access_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "common/german_format.h"
#include "common/utf8.h"

namespace tessaro::agendo {

namespace {

// Characters that a terminal, an editor or a log viewer may take as the end of a line or as the
// start of a control sequence.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029; }

constexpr std::string_view kCut = "…";

}  // namespace

std::string neutralized(std::string_view value) {
  std::string out;
  out.reserve(std::min(value.size(), kMostLoggedValueBytes + kCut.size()));
  std::size_t at = 0;
  while (at < value.size()) {
    const std::optional<char32_t> c = next_code_point(value, at);
    const char32_t shown = !c ? kReplacementCharacter : is_control(*c) ? U' ' : *c;
    const std::string bytes = utf8_of(shown);
    if (out.size() + bytes.size() > kMostLoggedValueBytes) {
      out += kCut;
      break;
    }
    out += bytes;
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
  auto lost = [&file](const char* why) {
    std::cerr << "agendo: a line of the access log " << file << " is lost: " << why << '\n';
  };
  // One write on a file opened for appending: lines of concurrent requests do not interleave.
  // O_NONBLOCK: a named pipe without reader is refused at once instead of holding the request.
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) return lost(std::strerror(errno));
  struct stat facts {};
  if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) {
    ::close(fd);
    return lost("it is no regular file");
  }
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = ::write(fd, line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      lost(n < 0 ? std::strerror(errno) : "nothing written");
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace tessaro::agendo
