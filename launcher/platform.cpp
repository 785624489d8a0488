#include "launcher/platform.h"

#include <QProcess>

#include "launcher/host_address.h"
#include "launcher/port_probe.h"
#include "launcher/server_process.h"

namespace launcher {

std::unique_ptr<ServerProcess> SystemPlatform::start_server(const QString& program, const QStringList& arguments,
                                                            const QString& folder, QString& error) {
  return start_child_server(program, arguments, folder, error);
}

ProgramRun SystemPlatform::run_program(const QString& program, const QStringList& arguments,
                                       std::chrono::milliseconds timeout) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  ProgramRun run;
  run.started = process.waitForStarted();
  if (!run.started) return run;
  if (!process.waitForFinished(static_cast<int>(timeout.count()))) {
    process.kill();
    process.waitForFinished();
  }
  run.output = QString::fromLocal8Bit(process.readAll());
  if (process.exitStatus() == QProcess::NormalExit) run.exit_code = process.exitCode();
  return run;
}

bool SystemPlatform::server_answers(const QString& address, int port) {
  return http_answers(address, port, std::chrono::seconds(2));
}

void SystemPlatform::open_url(const QString& url) { QProcess::startDetached(QStringLiteral("xdg-open"), {url}); }

QString SystemPlatform::local_ip_address() { return LocalIPAddress(); }

QStringList SystemPlatform::machine_addresses() { return launcher::machine_addresses(); }

}  // namespace launcher
