#pragma once
// The machine's own addresses: LocalIPAddress as the Part's launcher asks (the host name resolved
// to its IPv4 addresses, the last one winning), and the addresses of the network interfaces, on
// which a server listening on all addresses is reached from the office network.
#include <QString>
#include <QStringList>

namespace launcher {

// Dotted decimal text; empty when the host name cannot be resolved.
QString LocalIPAddress();

// The interfaces' addresses other machines may reach: no loopback, no IPv6 link-local address;
// IPv4 first, each once, in the order the system lists them.
QStringList machine_addresses();

// Whether an address (numeric text) is one that machine_addresses() keeps.
bool reachable_from_network(const QString& address);

}  // namespace launcher
