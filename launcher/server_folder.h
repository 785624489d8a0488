#pragma once
// Where the web server's files are. The launcher sits inside the server folder "brisel" or beside
// it; the server program, the installer and the configuration are addressed as the launcher's
// folder + ServerFolder + a relative name. The tests look at the current folder, not the
// launcher's: started from a foreign folder, the launcher takes the installer branch.
#include <QString>

namespace launcher {

inline constexpr QLatin1StringView kServerFolderName("brisel");
// The server program (starts and, with "-k shutdown", stops the private Apache instance).
inline constexpr QLatin1StringView kServerProgram("apache");
// The installer (makes the server folder ready, says which Debian package is missing).
inline constexpr QLatin1StringView kInstaller("itessaro");
inline constexpr QLatin1StringView kConfigTemplate("conf/httpd.def");
inline constexpr QLatin1StringView kConfigFile("conf/httpd.conf");

struct ServerFolderChoice {
  QString ServerFolder;      // "" or "brisel/"
  bool change_into = false;  // the current folder changes to "brisel" (a failure is ignored)

  bool operator==(const ServerFolderChoice&) const = default;
};

// The rules, in order: the program path contains BRISEL in any case, or the server program exists
// in the current folder: the launcher is in the server folder. Otherwise, unless a program file
// (not a folder) named "brisel" is in the current folder, the server is in the subfolder "brisel".
ServerFolderChoice choose_server_folder(const QString& program_path, const QString& current_folder);

// The folder of the program file, with a trailing "/".
QString launcher_folder_of(const QString& program_path);

}  // namespace launcher
