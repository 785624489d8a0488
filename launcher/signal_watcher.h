#pragma once
// SIGINT, SIGTERM and SIGHUP (a closed terminal, a dropped SSH session) end the launcher the
// normal way (the web server is stopped): the signal handler only writes a byte into a socket
// pair, the event loop reads it and calls back. SIGPIPE is ignored, so that a log written to a
// reader that went away cannot end the launcher before it has stopped the server.
#include <QSocketNotifier>

#include <functional>
#include <memory>

namespace launcher {

class SignalWatcher {
 public:
  // Installs the handlers; one watcher per process.
  explicit SignalWatcher(std::function<void(int signal)> on_signal);
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

 private:
  int sockets_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
  std::function<void(int)> on_signal_;
};

}  // namespace launcher
