#pragma once
// Started as root, the web server runs its workers and the web module as Debian's web server user
// (see conf/httpd.def), which is also the user the packaged service runs as. Whatever the launcher
// makes for the server (configuration, lock, log and state folders, certificate) is then handed
// to that user, so that the next start as the service can use and replace it.
#include <QString>

namespace launcher {

inline constexpr char kServiceUser[] = "www-data";

bool running_as_root();

// Run as root: the file or folder (a link: what it names) gets the service user as owner and
// group. Returns why that failed; empty when it worked or nothing was to be done.
QString hand_to_service_user(const QString& path);

}  // namespace launcher
