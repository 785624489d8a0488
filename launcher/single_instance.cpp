#include "launcher/single_instance.h"

#include <QDir>

#include "launcher/listen_address.h"

namespace launcher {

QString lock_folder() {
  if (const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR"); !runtime.isEmpty() && QDir(runtime).exists()) {
    return runtime;
  }
  if (const QString config = qEnvironmentVariable("XDG_CONFIG_HOME"); !config.isEmpty()) {
    return config + QLatin1StringView("/Morvik");
  }
  return QDir::homePath() + QLatin1StringView("/.config/Morvik");
}

SingleInstance::SingleInstance(const QString& folder) : lock_(QDir(folder).filePath(QStringLiteral("ITessaro.lock"))) {
  QDir().mkpath(folder);
  lock_.setStaleLockTime(0);  // stale only when the owner is gone
  acquired_ = lock_.tryLock(0);
  if (!acquired_ && lock_.error() != QLockFile::LockFailedError) {
    error_ = QStringLiteral("cannot make the lock file %1 (set XDG_RUNTIME_DIR to a folder of this user)")
                 .arg(QDir(folder).filePath(QStringLiteral("ITessaro.lock")));
  }
}

QString start_page_file(const QString& folder) { return QDir(folder).filePath(QStringLiteral("ITessaro.url")); }

QString start_page_url(const QString& address, int port) {
  return QStringLiteral("http://%1:%2/index.htm").arg(url_host(address)).arg(port);
}

}  // namespace launcher
