#include "launcher/single_instance.h"

#include <QDir>

namespace launcher {

QString lock_folder() {
  if (const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
      !runtime.isEmpty() && QDir(runtime).exists()) {
    return runtime;
  }
  if (const QString config = qEnvironmentVariable("XDG_CONFIG_HOME"); !config.isEmpty()) {
    return config + QLatin1StringView("/Morvik");
  }
  return QDir::homePath() + QLatin1StringView("/.config/Morvik");
}

SingleInstance::SingleInstance(const QString& folder)
    : lock_(QDir(folder).filePath(QStringLiteral("ITessaro.lock"))) {
  QDir().mkpath(folder);
  lock_.setStaleLockTime(0);  // stale only when the owner is gone
  acquired_ = lock_.tryLock(0);
}

QString start_page_url(int port) {
  return QStringLiteral("http://127.0.0.1:%1/index.htm").arg(port);
}

}  // namespace launcher
