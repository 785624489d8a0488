// launcher: configures, starts and stops the installation's web server and sits in the tray.
//   launcher             window + tray icon (headless when the display has no tray host)
//   launcher --no-tray   no window, no tray: prints what they would show, runs until SIGINT or
//                        SIGTERM, then shuts the web server down
// A second start while one runs opens the start page in the browser and ends.
#include <QApplication>
#include <QCoreApplication>
#include <QSystemTrayIcon>

#include <cstdio>
#include <memory>

#include "launcher/event_log.h"
#include "launcher/headless_shell.h"
#include "launcher/launcher_settings.h"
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
  return !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

int open_running_instance(launcher::LauncherPlatform& platform) {
  const std::optional<QString> file = launcher::settings_file_path();
  const int port = file ? launcher::read_launcher_settings(*file).ServerPort : 80;
  const QString url = launcher::start_page_url(port);
  launcher::log_event(QStringLiteral("already running: opening ") + url);
  platform.open_url(url);
  return 0;
}

int run_headless(QCoreApplication& app, launcher::LauncherPlatform& platform) {
  launcher::HeadlessShell shell(QCoreApplication::applicationFilePath(), platform);
  const launcher::SignalWatcher stop_on_signal([&](int) {
    shell.core().FormClose();
    launcher::log_event(QStringLiteral("closed"));
    app.quit();
  });
  shell.core().FormCreate();
  return app.exec();
}

int run_with_tray(QApplication& app, launcher::LauncherPlatform& platform) {
  launcher::TForm1 form(QCoreApplication::applicationFilePath(), platform);
  const launcher::SignalWatcher stop_on_signal([&](int) { form.close(); });
  form.FormCreate();
  form.show();
  return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
  if (has_argument(argc, argv, "--help")) {
    std::puts("usage: launcher [--no-tray]");
    return 0;
  }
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
  if (!instance.acquired()) return open_running_instance(platform);

  if (headless) return run_headless(*app, platform);
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    launcher::log_event(QStringLiteral("no system tray on this display: running without one"));
    return run_headless(*app, platform);
  }
  return run_with_tray(static_cast<QApplication&>(*app), platform);
}
