/*
 * Decides whether a download can be handed over as a descriptor name, and waits while the other
 * side uses it. The name holds only as long as this process keeps the file open, so the file must
 * outlive the wait.
 */
#include "agendo/web/server_sendfile.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tessaro::agendo::web {

ServerFileSending server_file_sending_from_environment() {
  const char* proc = std::getenv(kServerSendsDescriptorsVariable);
  return ServerFileSending{proc ? std::filesystem::path(proc) : std::filesystem::path()};
}

std::optional<std::string> server_send_path(const ReadOnlyFile& file, const ServerFileSending& sending, int out) {
  if (sending.proc.empty() || !sending.proc.is_absolute() || file.fd() < 0) return std::nullopt;
  struct stat facts {};
  if (::fstat(out, &facts) != 0 || !S_ISSOCK(facts.st_mode)) return std::nullopt;
  return (sending.proc / std::to_string(::getpid()) / "fd" / std::to_string(file.fd())).string();
}

void wait_until_server_is_done(int out, std::chrono::milliseconds bound) {
  // No event asked for: poll() reports the hang-up (or an error) of the socket, nothing else.
  pollfd watched{out, 0, 0};
  // Fixed once, so a signal that interrupts poll() does not start the full wait again.
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The cast cuts to whole milliseconds, so a rest below 1 ms ends the wait.
    if (left.count() <= 0) return;
    const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    return;
  }
}

}  // namespace tessaro::agendo::web
