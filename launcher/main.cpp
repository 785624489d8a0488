// launcher: configures, starts and stops the installation's web server (see README.md).
//   launcher             window + tray icon, through launcher-tray beside this program (without
//                        it, or without a display: as --no-tray)
//   launcher --no-tray   no window, no tray: prints what they would show, runs until SIGINT,
//                        SIGTERM or SIGHUP, then stops the web server; ends with status 1 when
//                        the web server does not start (or ends too often), 78 when the
//                        settings, the certificate or the data folder are in error
//   launcher --print-setting NAME   a value of the settings file as the launcher reads it
// A second start while one runs opens the start page in the browser and ends.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "launcher/event_log.h"
#include "launcher/program_entry.h"

namespace {

// The program with window and tray replaces this one when it is installed beside it.
void hand_to_tray_program(char** argv) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return;
  const std::string tray = (self.parent_path() / launcher::kTrayProgram).string();
  if (::access(tray.c_str(), X_OK) != 0) return;
  std::string name = tray;
  argv[0] = name.data();
  ::execv(tray.c_str(), argv);
}

}  // namespace

int main(int argc, char** argv) {
  const launcher::CommandLine command = launcher::parse_command_line(launcher::command_arguments(argc, argv));
  if (const auto status = launcher::answer_command_line(command)) return *status;
  const bool window = command.mode == launcher::CommandLine::Mode::kWindow && launcher::display_available();
  if (window) hand_to_tray_program(argv);

  QCoreApplication app(argc, argv);
  launcher::name_application();
  if (window) {
    launcher::log_event(QStringLiteral("Kein Fenster und kein Symbol im Infobereich: %1 fehlt neben dem Launcher "
                                       "(Debian-Paket tessaro-tray). Der Launcher läuft ohne.")
                            .arg(launcher::kTrayProgram));
  }
  launcher::SystemPlatform platform;
  return launcher::run_locked(platform, [&](const QString& lock_folder) {
    return launcher::run_headless(app, platform, lock_folder);
  });
}
