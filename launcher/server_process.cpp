#include "launcher/server_process.h"

#include <QElapsedTimer>
#include <QProcess>

#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

namespace launcher {
namespace {

constexpr std::chrono::seconds kAfterKill{5};  // for the kernel to remove killed processes
constexpr std::chrono::seconds kTermAgain{1};
constexpr std::chrono::milliseconds kOrphanGrace{300};  // for the rest of a group whose server is gone

class ChildServer final : public ServerProcess {
 public:
  ChildServer() {
    process_.setProcessChannelMode(QProcess::MergedChannels);
    const pid_t launcher = ::getpid();
    process_.setChildProcessModifier([launcher] {
      ::setpgid(0, 0);
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != launcher) ::_exit(1);  // the launcher ended before the line above
    });
  }
  ~ChildServer() override { stop(std::chrono::seconds(10)); }
  ChildServer(const ChildServer&) = delete;
  ChildServer& operator=(const ChildServer&) = delete;

  bool start(const QString& program, const QStringList& arguments, const QString& folder, QString& error) {
    process_.setWorkingDirectory(folder);
    process_.start(program, arguments);
    if (!process_.waitForStarted(10000)) {
      error = process_.errorString();
      return false;
    }
    pid_ = process_.processId();
    return true;
  }

  bool running() override {
    if (process_.state() == QProcess::NotRunning) return false;
    process_.waitForFinished(0);  // takes note of an end that the event loop has not seen yet
    return process_.state() != QProcess::NotRunning;
  }

  qint64 pid() const override { return pid_; }

  QString take_output() override {
    if (process_.state() != QProcess::NotRunning) process_.waitForReadyRead(0);
    return QString::fromLocal8Bit(process_.readAll());
  }

  StopOutcome stop(std::chrono::milliseconds grace) override {
    if (pid_ <= 0) return StopOutcome::kStopped;
    // TERM to the server, and again every second while it runs; it stops its workers and the CGI
    // daemon itself. Once the server is gone, what is left of its group has nobody to stop it (the
    // workers of a killed server go on serving and do not end on TERM; the CGI daemon of a server
    // ended while still starting up): TERM to the group, and shortly after the hard stop.
    QElapsedTimer waited;
    waited.start();
    QElapsedTimer orphaned;
    for (;;) {
      if (running()) {
        ::kill(static_cast<pid_t>(pid_), SIGTERM);
      } else if (!orphaned.isValid()) {
        orphaned.start();
        ::kill(-static_cast<pid_t>(pid_), SIGTERM);
      }
      auto left = grace - std::chrono::milliseconds(waited.elapsed());
      if (orphaned.isValid()) left = std::min(left, kOrphanGrace - std::chrono::milliseconds(orphaned.elapsed()));
      if (left <= std::chrono::milliseconds::zero()) break;
      if (wait_for_group(std::min<std::chrono::milliseconds>(left, kTermAgain))) return StopOutcome::kStopped;
    }
    ::kill(-static_cast<pid_t>(pid_), SIGKILL);
    return wait_for_group(kAfterKill) ? StopOutcome::kKilled : StopOutcome::kStillThere;
  }

 private:
  // Waits until the server has ended and no process of its group is left.
  bool wait_for_group(std::chrono::milliseconds limit) {
    QElapsedTimer waited;
    waited.start();
    for (;;) {
      if (process_.state() != QProcess::NotRunning) process_.waitForFinished(20);
      if (process_.state() == QProcess::NotRunning && !process_group_alive(pid_)) return true;
      if (waited.hasExpired(limit.count())) return false;
      if (process_.state() == QProcess::NotRunning) ::usleep(20000);
    }
  }

  QProcess process_;
  qint64 pid_ = 0;
};

}  // namespace

bool process_group_alive(qint64 group) { return ::kill(-static_cast<pid_t>(group), 0) == 0 || errno == EPERM; }

std::unique_ptr<ServerProcess> start_child_server(const QString& program, const QStringList& arguments,
                                                  const QString& folder, QString& error) {
  auto server = std::make_unique<ChildServer>();
  if (!server->start(program, arguments, folder, error)) return nullptr;
  return server;
}

}  // namespace launcher
