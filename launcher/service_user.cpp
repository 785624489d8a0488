#include "launcher/service_user.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace launcher {

bool running_as_root() { return ::geteuid() == 0; }

QString hand_to_service_user(const QString& path) {
  if (!running_as_root()) return {};
  const passwd* user = ::getpwnam(kServiceUser);
  if (user == nullptr) return QStringLiteral("Den Benutzer %1 gibt es auf diesem Rechner nicht.").arg(kServiceUser);
  if (::chown(path.toLocal8Bit().constData(), user->pw_uid, user->pw_gid) != 0) {
    return QStringLiteral("%1 kann nicht dem Benutzer %2 übergeben werden: %3")
        .arg(path, kServiceUser, QString::fromLocal8Bit(std::strerror(errno)));
  }
  return {};
}

}  // namespace launcher
