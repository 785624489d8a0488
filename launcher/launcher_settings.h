#pragma once
// The launcher's part of the installation's one settings file (INI form, section [Tessaro]).
// Same search order as agendo's: the file named by TESSARO_CONFIG, then
// $XDG_CONFIG_HOME/Morvik/Tessaro.conf (when that is an absolute path), then
// ~/.config/Morvik/Tessaro.conf. Section and value names compare without regard to case; the first
// value of a name counts; a value in double quotes loses them. SERVERPORT is any integer (as the
// port command stores it), so 70000 reaches the configuration as it is. The launcher reads SERVERPORT, ListenAddress and DATEN and writes
// SERVERPORT only into a file that already has the section: it never creates the settings.
#include <QString>

#include <optional>

namespace launcher {

struct LauncherSettings {
  int ServerPort = 80;                   // SERVERPORT; 80 when absent or not a number
  std::optional<QString> ListenAddress;  // ListenAddress; absent or empty: the host's address
  std::optional<QString> DataFolder;     // DATEN, as stored; absent or empty: not set
};

// The path the search order finds, whether or not a file exists there; nullopt when neither
// TESSARO_CONFIG nor XDG_CONFIG_HOME nor HOME is set.
std::optional<QString> settings_file_path();

// Reads the given file; a missing or unreadable file gives the defaults.
LauncherSettings read_launcher_settings(const QString& file);

// Writes SERVERPORT=port into the [Tessaro] section of an existing file, keeping every other line
// (the value replaced in place, or added at the end of the section). False, and nothing written,
// when the file or its section does not exist or the file cannot be replaced.
bool store_server_port(const QString& file, int port);

}  // namespace launcher
