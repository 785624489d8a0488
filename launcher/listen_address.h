#pragma once
// The listen address of the settings seen from the places that use it: the web server's
// configuration, the address the launcher asks (and the browser opens), the loopback test.
#include <QString>

namespace launcher {

inline constexpr QLatin1StringView kDefaultListenAddress("127.0.0.1");

// As the configuration writes it: "*" as 0.0.0.0, an IPv6 address in brackets.
QString config_address(const QString& listen_address);
// Where a client on this machine reaches a server listening there: 127.0.0.1 for 0.0.0.0 and
// "*", ::1 for "::", else the address itself.
QString answering_address(const QString& listen_address);
// The address as the host part of a URL (IPv6 in brackets).
QString url_host(const QString& address);
// 127.0.0.0/8 and ::1: only this machine reaches the server.
bool is_loopback(const QString& listen_address);

}  // namespace launcher
