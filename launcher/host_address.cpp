/*
 * Answers two different questions about the machine's addresses. LocalIPAddress goes through the
 * host name and the resolver, and its result may be a loopback address; machine_addresses reads
 * the network interfaces and keeps what reachable_from_network accepts. Failed system calls give
 * an empty result, not an error.
 */
#include "launcher/host_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <memory>

namespace launcher {
namespace {

// The deleters let unique_ptr give the C lists back on every way out of the functions that own
// them.
struct AddrInfoFree {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

struct IfAddrsFree {
  void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

// The numeric text of an interface's IPv4 or IPv6 address; empty for other families.
QString address_text(const sockaddr* address) {
  // The IPv6 length is the larger of the two, so the buffer holds either family's text.
  std::array<char, INET6_ADDRSTRLEN> text{};
  const void* raw = nullptr;
  if (address->sa_family == AF_INET) raw = &reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
  if (address->sa_family == AF_INET6) raw = &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
  if (raw == nullptr || inet_ntop(address->sa_family, raw, text.data(), text.size()) == nullptr) return {};
  return QString::fromLatin1(text.data());
}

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

bool reachable_from_network(const QString& address) {
  const QByteArray text = address.toLatin1();
  in_addr ipv4{};
  if (inet_pton(AF_INET, text.constData(), &ipv4) == 1) {
    const uint32_t value = ntohl(ipv4.s_addr);
    return (value >> 24) != 127 && value != 0;
  }
  in6_addr ipv6{};
  // Text that is neither IPv4 nor IPv6, such as a host name, counts as not reachable.
  if (inet_pton(AF_INET6, text.constData(), &ipv6) != 1) return false;
  return !IN6_IS_ADDR_LOOPBACK(&ipv6) && !IN6_IS_ADDR_LINKLOCAL(&ipv6) && !IN6_IS_ADDR_UNSPECIFIED(&ipv6) &&
         !IN6_IS_ADDR_V4MAPPED(&ipv6);
}

QStringList machine_addresses() {
  ifaddrs* found = nullptr;
  if (getifaddrs(&found) != 0) return {};
  const std::unique_ptr<ifaddrs, IfAddrsFree> list(found);
  QStringList ipv4;
  QStringList ipv6;
  for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
    // getifaddrs also lists interfaces that have no address.
    if (entry->ifa_addr == nullptr) continue;
    const QString address = address_text(entry->ifa_addr);
    if (address.isEmpty() || !reachable_from_network(address)) continue;
    QStringList& family = entry->ifa_addr->sa_family == AF_INET ? ipv4 : ipv6;
    // Two lists keep the system's order within each family while IPv4 still comes first in the
    // sum.
    if (!family.contains(address)) family << address;
  }
  return ipv4 + ipv6;
}

}  // namespace launcher
