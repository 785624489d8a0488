#include "launcher/platform.h"

#include <QProcess>

#include "launcher/host_address.h"

namespace launcher {

bool SystemPlatform::start_program(const QString& program, const QStringList& arguments) {
  return QProcess::startDetached(program, arguments);
}

void SystemPlatform::open_url(const QString& url) {
  QProcess::startDetached(QStringLiteral("xdg-open"), {url});
}

QString SystemPlatform::local_ip_address() { return LocalIPAddress(); }

}  // namespace launcher
