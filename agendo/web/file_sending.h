#pragma once
// Sending an open file's bytes to the web server: the descriptor that was opened (and checked)
// is the one read, so what goes out is that file's content whatever happens to its name
// meanwhile (a document replaced by a link to another file after the check sends nothing of
// the other file). The kernel copies the bytes from the file to the output (sendfile), without a
// round trip through this process's memory.
#include <cstdint>

namespace tessaro::agendo::web {

// Sends `size` bytes of `file` from its current offset to `out` (fewer when the file ends
// earlier: it was cut short while it was sent). False when `out` takes no more (the web server or
// the client went away) or the file cannot be read on.
bool send_file_bytes(int file, int out, std::int64_t size);

}  // namespace tessaro::agendo::web
