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
  // Why the lock could not be taken when that is not another launcher holding it.
  const QString& error() const { return error_; }

 private:
  QLockFile lock_;
  bool acquired_ = false;
  QString error_;
};

// Where the running launcher keeps the address of its start page: ITessaro.url in the folder.
QString start_page_file(const QString& folder);
// The start page on an address (IPv6 in brackets) and port.
QString start_page_url(const QString& address, int port);

}  // namespace launcher
