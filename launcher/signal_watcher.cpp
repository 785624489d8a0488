#include "launcher/signal_watcher.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace launcher {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A signal handler can reach nothing but static storage: the write end of the socket pair.
std::atomic<int> g_signal_socket{-1};

void forward_signal(int signal) {
  const int socket = g_signal_socket.load();
  if (socket < 0) return;
  const auto byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t written = ::write(socket, &byte, 1);
}

void set_handler(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

}  // namespace

SignalWatcher::SignalWatcher(std::function<void(int)> on_signal) : on_signal_(std::move(on_signal)) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets_) != 0) return;
  g_signal_socket.store(sockets_[0]);
  notifier_ = std::make_unique<QSocketNotifier>(sockets_[1], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
    unsigned char byte = 0;
    if (::read(sockets_[1], &byte, 1) == 1) on_signal_(byte);
  });
  for (int signal : kSignals) set_handler(signal, forward_signal);
  set_handler(SIGPIPE, SIG_IGN);
}

SignalWatcher::~SignalWatcher() {
  for (int signal : kSignals) set_handler(signal, SIG_DFL);
  g_signal_socket.store(-1);
  notifier_.reset();
  for (int socket : sockets_) {
    if (socket >= 0) ::close(socket);
  }
}

}  // namespace launcher
