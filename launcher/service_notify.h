#pragma once
// Tells systemd how the service stands (the unit's Type=notify): "READY=1" once the web server
// answers, "STOPPING=1" when it is being stopped. Nothing happens outside systemd (no
// NOTIFY_SOCKET in the environment).
#include <QString>

namespace launcher {

// Sends the state lines as one datagram; false when not under systemd or the send failed.
bool notify_service(const QString& state);

}  // namespace launcher
