#include "launcher/single_instance.h"

#include <QDir>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "launcher/listen_address.h"
#include "launcher/server_folder.h"
#include "launcher/service_user.h"

namespace launcher {
namespace {

constexpr QLatin1StringView kLockFile("ITessaro.lock");

QString system_error() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

QString installation_lock_folder(const QString& program_path, const QString& current_folder) {
  const ServerFolderChoice choice = choose_server_folder(program_path, current_folder);
  return launcher_folder_of(program_path) + choice.ServerFolder + QLatin1StringView("run");
}

SingleInstance::SingleInstance(const QString& folder) {
  const QString path = QDir(folder).filePath(kLockFile);
  if (!QDir().mkpath(folder)) {
    error_ = QStringLiteral("Der Ordner %1 für die Sperrdatei kann nicht angelegt werden.").arg(folder);
    return;
  }
  hand_to_service_user(folder);
  const QByteArray name = path.toLocal8Bit();
  fd_ = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd_ >= 0) {
    // Readable for everyone whatever the umask: another user's launcher takes the lock through it.
    ::fchmod(fd_, 0644);
    hand_to_service_user(path);
  } else if (errno == EACCES || errno == EROFS) {
    // Another user's installation: the lock on the existing file works for reading too.
    fd_ = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  }
  if (fd_ < 0) {
    error_ = QStringLiteral("Die Sperrdatei %1 kann nicht geöffnet werden (%2).").arg(path, system_error());
    return;
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
    acquired_ = true;
  } else if (errno != EWOULDBLOCK) {
    error_ = QStringLiteral("Die Sperrdatei %1 kann nicht gesperrt werden (%2).").arg(path, system_error());
  }
}

SingleInstance::~SingleInstance() {
  if (fd_ >= 0) ::close(fd_);
}

QString start_page_file(const QString& folder) { return QDir(folder).filePath(QStringLiteral("ITessaro.url")); }

QString start_page_url(const QString& address, int port) {
  return QStringLiteral("http://%1:%2/index.htm").arg(url_host(address)).arg(port);
}

}  // namespace launcher
