// launcher-tray: the launcher with its window and tray icon (Qt Widgets); `launcher` hands a start
// with a display over to it. Without a display, or with --no-tray, it runs as `launcher --no-tray`.
// On a display without a tray host the window stays open with its button to end the server.
#include <QApplication>
#include <QSystemTrayIcon>

#include "launcher/event_log.h"
#include "launcher/program_entry.h"
#include "launcher/signal_watcher.h"
#include "launcher/single_instance.h"
#include "launcher/tform1.h"

namespace {

int run_with_window(QApplication& app, launcher::LauncherPlatform& platform, const QString& lock_folder) {
  const bool tray = QSystemTrayIcon::isSystemTrayAvailable();
  if (!tray) {
    launcher::log_event(QStringLiteral("Kein Infobereich (Tray) auf dieser Anzeige: das Fenster bleibt offen."));
  }
  launcher::TForm1 form(QCoreApplication::applicationFilePath(), platform,
                        tray ? launcher::TrayHost::kPresent : launcher::TrayHost::kAbsent);
  form.core().set_start_page_file(launcher::start_page_file(lock_folder));
  const launcher::SignalWatcher stop_on_signal([&](int signal) {
    launcher::log_event(launcher::signal_name(signal) + QStringLiteral(": der Webserver wird beendet"));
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
  const launcher::CommandLine command = launcher::parse_command_line(launcher::command_arguments(argc, argv));
  if (const auto status = launcher::answer_command_line(command)) return *status;
  launcher::SystemPlatform platform;
  if (command.mode == launcher::CommandLine::Mode::kNoTray || !launcher::display_available()) {
    QCoreApplication app(argc, argv);
    launcher::name_application();
    return launcher::run_locked(platform, [&](const QString& lock_folder) {
      return launcher::run_headless(app, platform, lock_folder);
    });
  }
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  launcher::name_application();
  return launcher::run_locked(platform,
                              [&](const QString& lock_folder) { return run_with_window(app, platform, lock_folder); });
}
