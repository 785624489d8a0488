#pragma once
// The launcher runs once per user session: a lock file "ITessaro.lock" in the runtime folder
// ($XDG_RUNTIME_DIR), else in the config folder ($XDG_CONFIG_HOME or ~/.config, subfolder Morvik).
// A lock left by a process that no longer runs counts as free; the lock never ages out while its
// owner lives.
#include <QLockFile>
#include <QString>

namespace launcher {

QString lock_folder();

class SingleInstance {
 public:
  explicit SingleInstance(const QString& folder);
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // True when this process holds the lock (released when the object ends).
  bool acquired() const { return acquired_; }

 private:
  QLockFile lock_;
  bool acquired_ = false;
};

// The start page that a second start opens: the loopback host and the configured port.
QString start_page_url(int port);

}  // namespace launcher
