#include "agendo/web/server_sendfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace tessaro::agendo::web {

namespace {

// Opening is the only sure test that this process (the web server's user) can read the file.
bool readable(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// A header value carries no control characters (the response writer would blank them).
bool fits_in_header(const std::string& text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

}  // namespace

ServerFileSending server_file_sending_from_environment() {
  const char* folder = std::getenv(kServerSendsFromVariable);
  return ServerFileSending{folder ? std::filesystem::path(folder) : std::filesystem::path()};
}

std::optional<std::string> server_send_path(const std::filesystem::path& file, const ServerFileSending& sending) {
  if (sending.folder.empty() || !sending.folder.is_absolute()) return std::nullopt;
  std::error_code error;
  const std::filesystem::path real_folder = std::filesystem::canonical(sending.folder, error);
  if (error) return std::nullopt;
  const std::filesystem::path real_file = std::filesystem::canonical(file, error);
  if (error || !std::filesystem::is_regular_file(real_file, error) || error) return std::nullopt;

  // Inside the folder: the folder's components lead the file's, and something follows them.
  const auto [folder_end, file_at] =
      std::mismatch(real_folder.begin(), real_folder.end(), real_file.begin(), real_file.end());
  if (folder_end != real_folder.end() || file_at == real_file.end()) return std::nullopt;
  std::filesystem::path inside;
  for (auto part = file_at; part != real_file.end(); ++part) inside /= *part;

  if (!readable(real_file)) return std::nullopt;
  const std::string handed = (sending.folder / inside).string();
  if (!fits_in_header(handed)) return std::nullopt;
  return handed;
}

std::optional<std::string> server_send_path(const ReadOnlyFile& file, const ServerFileSending& sending) {
  if (sending.folder.empty()) return std::nullopt;
  std::error_code error;
  const std::filesystem::path opened =
      std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(file.fd()), error);
  if (error) return std::nullopt;
  return server_send_path(opened, sending);
}

}  // namespace tessaro::agendo::web
