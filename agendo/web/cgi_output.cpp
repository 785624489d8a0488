// Writing the answer to the web server in CGI form.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cerrno>
#include <optional>
#include <string>

#include "agendo/web/file_sending.h"
#include "agendo/web/response.h"
#include "agendo/web/server_sendfile.h"

namespace tessaro::agendo::web {

namespace {

constexpr std::size_t kFileBlockBytes = 64 * 1024;

// Header text without control characters (a CR or LF would start a header field of its own).
std::string header_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    out.push_back(byte < 0x20 || byte == 0x7f ? ' ' : c);
  }
  return out;
}

void write_header(std::ostream& out, std::string_view name, std::string_view value) {
  out << header_text(name) << ": " << header_text(value) << "\r\n";
}

// "Status:", the header fields and the blank line; with `handed`, the file is named to the web
// server, which sets the length itself.
void write_head(const Response& response, std::ostream& out, const std::optional<std::string>& handed = {}) {
  write_header(out, "Status", std::to_string(response.status()) + " " + status_reason(response.reason()));
  write_header(out, "Content-Type", response.content_type());
  // A file's length is what it held when it was opened; that many bytes are sent (fewer only when
  // it is cut short meanwhile, which the client then sees).
  const std::int64_t length = response.content_file() ? response.content_file()->size()
                                                      : static_cast<std::int64_t>(response.content().size());
  if (!handed) write_header(out, "Content-Length", std::to_string(length));
  if (!response.title().empty()) write_header(out, "Title", response.title());
  for (const auto& [name, value] : response.headers()) write_header(out, name, value);
  if (handed) write_header(out, "X-Sendfile", *handed);
  out << "\r\n";
}

// The file's length as opened, or up to its end when it was cut short (or the first read error).
void stream_file(const ReadOnlyFile& file, std::ostream& out) {
  std::array<char, kFileBlockBytes> block;
  for (std::int64_t left = file.size(); left > 0;) {
    const ssize_t got =
        ::read(file.fd(), block.data(), static_cast<std::size_t>(std::min<std::int64_t>(left, block.size())));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    out.write(block.data(), got);
    left -= got;
  }
}

}  // namespace

void write_cgi_response(const Response& response, std::ostream& out) {
  write_head(response, out);
  if (!response.content_file()) out << response.content();
  else stream_file(*response.content_file(), out);
  out.flush();
}

void write_cgi_response(const Response& response, std::ostream& out, int out_fd, const ServerFileSending& sending) {
  if (!response.content_file()) return write_cgi_response(response, out);
  const ReadOnlyFile& file = *response.content_file();
  const std::optional<std::string> handed = server_send_path(file, sending, out_fd);
  write_head(response, out, handed);
  out.flush();
  if (!out) return;  // the web server went away; there is nobody left to tell
  if (handed) wait_until_server_is_done(out_fd, kMostHandOffWait);
  else send_file_bytes(file.fd(), out_fd, file.size());
}

}  // namespace tessaro::agendo::web
