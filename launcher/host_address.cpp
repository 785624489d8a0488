#include "launcher/host_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <memory>

namespace launcher {
namespace {

struct AddrInfoFree {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

}  // namespace

QString LocalIPAddress() {
  std::array<char, 65> host{};  // at most 64 bytes of name, always terminated
  if (gethostname(host.data(), host.size() - 1) != 0) return {};

  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address
  addrinfo* found = nullptr;
  if (getaddrinfo(host.data(), nullptr, &hints, &found) != 0) return {};
  const std::unique_ptr<addrinfo, AddrInfoFree> list(found);

  QString address;
  for (const addrinfo* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
    std::array<char, INET_ADDRSTRLEN> text{};
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
    if (inet_ntop(AF_INET, &ipv4->sin_addr, text.data(), text.size()) != nullptr) {
      address = QString::fromLatin1(text.data());
    }
  }
  return address;
}

}  // namespace launcher
