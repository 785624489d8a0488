#pragma once
// What both launcher programs do around the start-up: the options, the installation's lock, the
// second start that opens the start page of the running one, and the run without tray.
// `launcher` (Qt Core only: the service of the Debian package needs no GUI libraries) hands a
// start with window to `launcher-tray` beside it (Qt Widgets, a package of its own) and runs
// without tray when that is not installed.
#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "launcher/command_line.h"
#include "launcher/platform.h"

namespace launcher {

inline constexpr char kTrayProgram[] = "launcher-tray";

// The arguments after the program's name, as text.
QStringList command_arguments(int argc, char** argv);

// Help, usage errors and --print-setting: their exit status; nullopt when the launcher runs.
std::optional<int> answer_command_line(const CommandLine& command);

// A display to show a window on (X11, Wayland, or a platform Qt is told to use).
bool display_available();

// The organisation and application names (Qt's settings and paths use them).
void name_application();

// Runs `run` (with the folder of the lock) while this process holds the installation's lock. A
// second start opens the start page of the running one and ends with 0; a lock that cannot be
// had is status 78.
int run_locked(LauncherPlatform& platform, const std::function<int(const QString& lock_folder)>& run);

// "SIGTERM" and the like, for the log.
QString signal_name(int signal);

// The launcher without tray until a signal (or a failure) ends it; its exit status.
int run_headless(QCoreApplication& app, LauncherPlatform& platform, const QString& lock_folder);

}  // namespace launcher
