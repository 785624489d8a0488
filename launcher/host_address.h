#pragma once
// The machine's own address: the host name resolved to its IPv4 addresses, the last one of the
// list winning (the web server listens there unless the settings name a ListenAddress).
#include <QString>

namespace launcher {

// Dotted decimal text; empty when the host name cannot be resolved.
QString LocalIPAddress();

}  // namespace launcher
