#pragma once
// Handing a download to the web server: where the web server can send files itself
// (Apache's mod_xsendfile), the program names the file in the header "X-Sendfile" and sends no
// bytes of it; the server sends it, with the headers the program gave.
#include <filesystem>
#include <optional>
#include <string>

#include "common/contained_file.h"

namespace tessaro::agendo::web {

// The environment variable through which the web server's configuration tells the program that
// it sends files itself, and from which folder (it sets it only where it loads the module; it is
// no request header, so no client can set it).
inline constexpr const char* kServerSendsFromVariable = "TESSARO_SENDFILE";

// The folder the web server may send files from, as its configuration names it; empty: the web
// server sends nothing itself.
struct ServerFileSending {
  std::filesystem::path folder;
};

// The value of kServerSendsFromVariable in this process's environment.
ServerFileSending server_file_sending_from_environment();

// The path to hand to the web server for `file`, or nullopt when the program must send it
// itself: the file must be a regular file this process can open whose real path lies inside the
// real path of the sending folder. The path handed over is that folder as configured followed by
// the file's place inside it, so that the server's own check of the folder (which compares the
// text of the paths) holds. Paths that a header cannot carry are never handed over.
std::optional<std::string> server_send_path(const std::filesystem::path& file, const ServerFileSending& sending);
// The same for a file this process has open (checked when it was opened): its path as the
// system names the open file.
std::optional<std::string> server_send_path(const ReadOnlyFile& file, const ServerFileSending& sending);

}  // namespace tessaro::agendo::web
