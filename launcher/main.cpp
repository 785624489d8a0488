// launcher: configures, starts and stops the installation's web server and sits in the tray.
//   launcher             window + tray icon (headless when the display has no tray host)
//   launcher --no-tray   no window, no tray: prints what they would show, runs until SIGINT,
//                        SIGTERM or SIGHUP, then stops the web server; ends with status 1 when
//                        the web server does not start, 78 when the settings are in error
//   launcher --print-setting NAME   a value of the settings file as the launcher reads it
// A second start while one runs opens the start page in the browser and ends.
#include <QApplication>
#include <QCoreApplication>
#include <QSystemTrayIcon>

#include <QFile>

#include <csignal>
#include <cstdio>
#include <memory>

#include "launcher/event_log.h"
#include "launcher/headless_shell.h"
#include "launcher/listen_address.h"
#include "common/settings_file.h"
#include "launcher/platform.h"
#include "launcher/signal_watcher.h"
#include "launcher/single_instance.h"
#include "launcher/tform1.h"

namespace {

bool has_argument(int argc, char** argv, std::string_view wanted) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == wanted) return true;
  }
  return false;
}

bool display_available() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// --print-setting NAME: the value as the launcher reads it (the same as tessaro-settings get).
int print_setting(std::string_view name) {
  const tessaro::SettingLookup answer = tessaro::look_up_setting(tessaro::load_settings(), name);
  if (answer.status == 0) std::printf("%s\n", answer.text.c_str());
  if (answer.status > 1) std::fprintf(stderr, "%s\n", answer.text.c_str());
  return answer.status;
}

// The running launcher keeps the address its server answers on beside the lock; without that
// file (it is still starting), the address the settings give.
int open_running_instance(launcher::LauncherPlatform& platform) {
  QFile kept(launcher::start_page_file(launcher::lock_folder()));
  QString url;
  if (kept.open(QIODevice::ReadOnly)) url = QString::fromUtf8(kept.readAll()).trimmed();
  if (url.isEmpty()) {
    const tessaro::Settings settings = tessaro::load_settings();
    const QString address = settings.ListenAddress ? QString::fromStdString(*settings.ListenAddress)
                                                   : QString(launcher::kDefaultListenAddress);
    url = launcher::start_page_url(launcher::answering_address(address), settings.ServerPort.value_or(80));
  }
  launcher::log_event(QStringLiteral("already running: opening ") + url);
  platform.open_url(url);
  return 0;
}

QString signal_name(int signal) {
  switch (signal) {
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGHUP: return QStringLiteral("SIGHUP");
    default: return QStringLiteral("signal %1").arg(signal);
  }
}

// The status: the start's failure, else 0 (also after a signal), unless the server's processes
// could not be ended.
int run_headless(QCoreApplication& app, launcher::LauncherPlatform& platform) {
  launcher::HeadlessShell shell(QCoreApplication::applicationFilePath(), platform);
  shell.core().set_start_page_file(launcher::start_page_file(launcher::lock_folder()));
  const launcher::SignalWatcher stop_on_signal([&](int signal) {
    launcher::log_event(signal_name(signal) + QStringLiteral(": stopping the web server"));
    shell.core().FormClose();
    launcher::log_event(QStringLiteral("closed"));
    app.quit();
  });
  shell.core().FormCreate();
  const int status = app.exec();
  shell.core().FormClose();  // nothing left to do when a signal or the window did it
  return status != 0 ? status : shell.core().exit_status();
}

int run_with_tray(QApplication& app, launcher::LauncherPlatform& platform) {
  launcher::TForm1 form(QCoreApplication::applicationFilePath(), platform);
  form.core().set_start_page_file(launcher::start_page_file(launcher::lock_folder()));
  const launcher::SignalWatcher stop_on_signal([&](int signal) {
    launcher::log_event(signal_name(signal) + QStringLiteral(": stopping the web server"));
    form.close();
  });
  form.FormCreate();
  form.show();
  const int status = app.exec();
  form.core().FormClose();
  return status != 0 ? status : form.core().exit_status();
}

}  // namespace

int main(int argc, char** argv) {
  if (has_argument(argc, argv, "--help")) {
    std::puts("usage: launcher [--no-tray] | --print-setting NAME");
    return 0;
  }
  if (argc == 3 && argv[1] == std::string_view("--print-setting")) return print_setting(argv[2]);
  const bool headless = has_argument(argc, argv, "--no-tray") || !display_available();
  std::unique_ptr<QCoreApplication> app;
  if (headless) {
    app = std::make_unique<QCoreApplication>(argc, argv);
  } else {
    auto gui = std::make_unique<QApplication>(argc, argv);
    gui->setQuitOnLastWindowClosed(false);
    app = std::move(gui);
  }
  QCoreApplication::setOrganizationName(QStringLiteral("Morvik"));
  QCoreApplication::setApplicationName(QStringLiteral("Tessaro"));

  launcher::SystemPlatform platform;
  const launcher::SingleInstance instance(launcher::lock_folder());
  if (!instance.error().isEmpty()) {
    std::fprintf(stderr, "launcher: %s\n", instance.error().toUtf8().constData());
    return launcher::kExitConfiguration;
  }
  if (!instance.acquired()) return open_running_instance(platform);

  if (headless) return run_headless(*app, platform);
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    launcher::log_event(QStringLiteral("no system tray on this display: running without one"));
    return run_headless(*app, platform);
  }
  return run_with_tray(static_cast<QApplication&>(*app), platform);
}
