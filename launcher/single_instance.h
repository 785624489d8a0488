#pragma once
// One launcher per installation, whoever starts it: the lock is the file "ITessaro.lock" in the
// run/ folder of the installation's server folder, held with flock for the launcher's life and let
// go by the system however the launcher ends. A user who may not write there still takes the lock
// on the existing file (opened for reading), so a second launcher of another user, or of root
// beside the service, sees the first one and leaves its server alone. The running launcher keeps
// the address of its start page beside the lock ("ITessaro.url").
#include <QString>

namespace launcher {

// The run/ folder of the server folder that the launcher at `program_path`, started in
// `current_folder`, uses (the same choice as its start-up makes).
QString installation_lock_folder(const QString& program_path, const QString& current_folder);

class SingleInstance {
 public:
  // Makes the folder when it is missing (run as root: for the service's user).
  explicit SingleInstance(const QString& folder);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // True when this process holds the lock (let go when the object ends).
  bool acquired() const { return acquired_; }
  // Why the lock could not be taken when that is not another launcher holding it.
  const QString& error() const { return error_; }

 private:
  int fd_ = -1;
  bool acquired_ = false;
  QString error_;
};

// Where the running launcher keeps the address of its start page: ITessaro.url in the folder.
QString start_page_file(const QString& folder);
// The start page on an address (IPv6 in brackets) and port.
QString start_page_url(const QString& address, int port);

}  // namespace launcher
