#pragma once
// Handing a download to the web server without letting it open a document by name. Where the web
// server sends files itself (Apache's mod_xsendfile), the program names in "X-Sendfile" its own
// open descriptor of the file it checked, /proc/<pid>/fd/<n>, and keeps that descriptor open
// until the server is done with the request. Opening that name opens the very file the
// descriptor refers to, whatever the document's name in post/ leads to by then (a name swapped
// for a link after the check); the server then sends it by sendfile, as cheaply as any static
// file. Everywhere else the program sends the bytes itself (agendo/web/file_sending.h).
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "common/contained_file.h"

namespace tessaro::agendo::web {

// Set by the web server's configuration where it loads mod_xsendfile and lets it send from the
// process information folder it names (no request header, so no client can set it).
inline constexpr const char* kServerSendsDescriptorsVariable = "TESSARO_SENDFILE_PROC";

// The process information folder ("/proc") through which the web server may open the program's
// descriptors; empty: the program sends the bytes itself.
struct ServerFileSending {
  std::filesystem::path proc;
};

ServerFileSending server_file_sending_from_environment();

// The name of `file`'s descriptor for the web server, or nullopt when the program sends the file
// itself: no folder configured, or `out` (standard output) is not the socket through which
// mod_cgid reads the answer.
std::optional<std::string> server_send_path(const ReadOnlyFile& file, const ServerFileSending& sending, int out);

// After the head naming the descriptor went out: waits until the web server has closed `out`
// (the request is over; it opened the descriptor right after reading the head), at most `bound`.
void wait_until_server_is_done(int out, std::chrono::milliseconds bound);

inline constexpr std::chrono::minutes kMostHandOffWait{5};

}  // namespace tessaro::agendo::web
