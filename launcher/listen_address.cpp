#include "launcher/listen_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace launcher {
namespace {

bool ipv6_equals(const QString& address, const in6_addr& wanted) {
  in6_addr parsed{};
  return inet_pton(AF_INET6, address.toLatin1().constData(), &parsed) == 1 &&
         std::memcmp(&parsed, &wanted, sizeof parsed) == 0;
}

}  // namespace

QString config_address(const QString& listen_address) {
  if (listen_address == u'*') return QStringLiteral("0.0.0.0");
  return url_host(listen_address);
}

QString answering_address(const QString& listen_address) {
  if (listen_address == u'*' || listen_address == QLatin1StringView("0.0.0.0")) {
    return QStringLiteral("127.0.0.1");
  }
  if (ipv6_equals(listen_address, in6addr_any)) return QStringLiteral("::1");
  return listen_address;
}

QString url_host(const QString& address) { return address.contains(u':') ? u'[' + address + u']' : address; }

bool is_loopback(const QString& listen_address) {
  in_addr ipv4{};
  if (inet_pton(AF_INET, listen_address.toLatin1().constData(), &ipv4) == 1) {
    return (ntohl(ipv4.s_addr) >> 24) == 127;
  }
  return ipv6_equals(listen_address, in6addr_loopback);
}

}  // namespace launcher
