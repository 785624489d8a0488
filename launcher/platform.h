#pragma once
// What the launcher asks of the system: run the web server as a watched child, run a helper
// program to its end, ask whether a port answers, open a URL in the default browser, the host's
// address. Tests replace it with a recording fake.
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

namespace launcher {

// How a stop ended.
enum class StopOutcome {
  kStopped,     // the server ended within the grace time
  kKilled,      // processes of its group did not end: they were killed (SIGKILL)
  kStillThere,  // processes of its group were left even after that
};

// The web server, started as a child of the launcher in a process group of its own, so that a
// stop reaches its workers and the CGI processes too.
class ServerProcess {
 public:
  virtual ~ServerProcess() = default;
  virtual bool running() = 0;
  virtual qint64 pid() const = 0;
  // What the server printed (standard output and error) since the last call.
  virtual QString take_output() = 0;
  // SIGTERM to the server, up to `grace` for it and every process of its group to end, then
  // SIGKILL to the group and a short wait. When the server itself has ended already (or ends
  // first), what is left of its group gets a short while after a TERM before the SIGKILL.
  virtual StopOutcome stop(std::chrono::milliseconds grace) = 0;
};

// A helper program run to its end.
struct ProgramRun {
  bool started = false;  // false: the program could not be started at all
  int exit_code = -1;    // -1 when it crashed or did not end in time (it is then killed)
  QString output;        // standard output and error
};

class LauncherPlatform {
 public:
  virtual ~LauncherPlatform() = default;
  // Starts the server program in `folder`; nullptr (and `error`) when it cannot be started.
  virtual std::unique_ptr<ServerProcess> start_server(const QString& program, const QStringList& arguments,
                                                      const QString& folder, QString& error) = 0;
  virtual ProgramRun run_program(const QString& program, const QStringList& arguments,
                                 std::chrono::milliseconds timeout) = 0;
  // True when an HTTP server answers a request on address:port (a TLS port answers too).
  virtual bool server_answers(const QString& address, int port) = 0;
  // Opens the URL with xdg-open; silently nothing when xdg-open is missing.
  virtual void open_url(const QString& url) = 0;
  virtual QString local_ip_address() = 0;
  // The network interfaces' addresses that other machines may reach (machine_addresses()).
  virtual QStringList machine_addresses() = 0;
};

class SystemPlatform final : public LauncherPlatform {
 public:
  std::unique_ptr<ServerProcess> start_server(const QString& program, const QStringList& arguments,
                                              const QString& folder, QString& error) override;
  ProgramRun run_program(const QString& program, const QStringList& arguments,
                         std::chrono::milliseconds timeout) override;
  bool server_answers(const QString& address, int port) override;
  void open_url(const QString& url) override;
  QString local_ip_address() override;
  QStringList machine_addresses() override;
};

}  // namespace launcher
