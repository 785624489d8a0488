#include "launcher/service_notify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace launcher {

bool notify_service(const QString& state) {
  const QByteArray socket_name = qgetenv("NOTIFY_SOCKET");
  sockaddr_un address{};
  if (socket_name.isEmpty() || static_cast<size_t>(socket_name.size()) >= sizeof address.sun_path) {
    return false;
  }
  if (socket_name[0] != '/' && socket_name[0] != '@') return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket_name.constData(), static_cast<size_t>(socket_name.size()));
  if (address.sun_path[0] == '@') address.sun_path[0] = '\0';  // an abstract socket
  const socklen_t length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + static_cast<size_t>(socket_name.size()));

  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const QByteArray message = state.toUtf8();
  const ssize_t sent = ::sendto(fd, message.constData(), static_cast<size_t>(message.size()), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&address), length);
  ::close(fd);
  return sent == message.size();
}

}  // namespace launcher
