#pragma once
// The launcher's options. Anything it does not know is an error (usage on standard error, exit
// status 2): a mistyped option must never start the web server.
#include <QString>
#include <QStringList>

namespace launcher {

inline constexpr char kUsage[] =
    "Aufruf: launcher [--no-tray]\n"
    "       launcher --print-setting NAME\n"
    "       launcher --help\n"
    "\n"
    "  (ohne Option)         Fenster und Symbol im Infobereich; ohne Anzeige wie --no-tray\n"
    "  --no-tray             ohne Fenster und Infobereich: Meldungen auf der Standardausgabe,\n"
    "                        läuft bis SIGINT, SIGTERM oder SIGHUP und beendet dann den Webserver\n"
    "  --print-setting NAME  ein Wert der Einstellungsdatei, wie der Launcher ihn liest\n"
    "  --help, -h            diese Hilfe\n";

struct CommandLine {
  enum class Mode { kWindow, kNoTray, kPrintSetting, kHelp, kUsageError };
  Mode mode = Mode::kWindow;
  QString setting;  // kPrintSetting: its name
  QString problem;  // kUsageError: what was wrong
};

// The arguments after the program's name.
CommandLine parse_command_line(const QStringList& arguments);

}  // namespace launcher
