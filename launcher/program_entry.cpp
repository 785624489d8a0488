#include "launcher/program_entry.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <cstdio>

#include "common/settings_file.h"
#include "launcher/event_log.h"
#include "launcher/headless_shell.h"
#include "launcher/launcher_core.h"
#include "launcher/listen_address.h"
#include "launcher/signal_watcher.h"
#include "launcher/single_instance.h"

namespace launcher {
namespace {

// --print-setting NAME: the value as the launcher reads it (the same as tessaro-settings get).
int print_setting(const QString& name) {
  const tessaro::SettingLookup answer = tessaro::look_up_setting(tessaro::load_settings(), name.toStdString());
  if (answer.status == 0) std::printf("%s\n", answer.text.c_str());
  if (answer.status > 1) std::fprintf(stderr, "%s\n", answer.text.c_str());
  return answer.status;
}

// The running launcher keeps the address its server answers on beside the lock; without that
// file (it is still starting, or another user may not read it), the address the settings give.
int open_running_instance(LauncherPlatform& platform, const QString& lock_folder) {
  QFile kept(start_page_file(lock_folder));
  QString url;
  if (kept.open(QIODevice::ReadOnly)) url = QString::fromUtf8(kept.readAll()).trimmed();
  if (url.isEmpty()) {
    const tessaro::Settings settings = tessaro::load_settings();
    const QString address = settings.ListenAddress ? QString::fromStdString(*settings.ListenAddress)
                                                   : QString(kDefaultListenAddress);
    url = start_page_url(answering_address(address), settings.ServerPort.value_or(80));
  }
  log_event(QStringLiteral("läuft schon: der Launcher dieser Installation läuft bereits; öffne ") + url);
  platform.open_url(url);
  return 0;
}

}  // namespace

QStringList command_arguments(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

QString signal_name(int signal) {
  switch (signal) {
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGHUP: return QStringLiteral("SIGHUP");
    default: return QStringLiteral("Signal %1").arg(signal);
  }
}

std::optional<int> answer_command_line(const CommandLine& command) {
  switch (command.mode) {
    case CommandLine::Mode::kHelp: std::fputs(kUsage, stdout); return 0;
    case CommandLine::Mode::kUsageError:
      std::fprintf(stderr, "launcher: %s\n%s", command.problem.toUtf8().constData(), kUsage);
      return kExitUsage;
    case CommandLine::Mode::kPrintSetting: return print_setting(command.setting);
    case CommandLine::Mode::kWindow:
    case CommandLine::Mode::kNoTray: break;
  }
  return std::nullopt;
}

bool display_available() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

void name_application() {
  QCoreApplication::setOrganizationName(QStringLiteral("Morvik"));
  QCoreApplication::setApplicationName(QStringLiteral("Tessaro"));
}

int run_locked(LauncherPlatform& platform, const std::function<int(const QString& lock_folder)>& run) {
  const QString folder = installation_lock_folder(QCoreApplication::applicationFilePath(), QDir::currentPath());
  const SingleInstance instance(folder);
  if (!instance.error().isEmpty()) {
    std::fprintf(stderr, "launcher: %s\n", instance.error().toUtf8().constData());
    return kExitConfiguration;
  }
  if (!instance.acquired()) return open_running_instance(platform, folder);
  return run(folder);
}

// The status: the start's failure (or the server's end, too often), else 0 (also after a
// signal), unless the server's processes could not be ended.
int run_headless(QCoreApplication& app, LauncherPlatform& platform, const QString& lock_folder) {
  HeadlessShell shell(QCoreApplication::applicationFilePath(), platform);
  shell.core().set_start_page_file(start_page_file(lock_folder));
  const SignalWatcher stop_on_signal([&](int signal) {
    log_event(signal_name(signal) + QStringLiteral(": der Webserver wird beendet"));
    shell.core().FormClose();
    log_event(QStringLiteral("Launcher: beendet"));
    app.quit();
  });
  shell.core().FormCreate();
  const int status = app.exec();
  shell.core().FormClose();  // nothing left to do when a signal or the window did it
  return status != 0 ? status : shell.core().exit_status();
}

}  // namespace launcher
