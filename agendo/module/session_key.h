#pragma once
// The key that signs the session tokens of this installation (agendo/module/session_token.h):
// 32 random bytes in the file "Tessaro.key" of the state folder, which the web server neither
// serves nor runs. The first request that needs it makes it; nobody else ever sees it.
#include <array>
#include <cstdint>
#include <filesystem>

namespace tessaro::agendo {

using SessionKey = std::array<std::uint8_t, 32>;

inline constexpr const char* kSessionKeyFile = "Tessaro.key";

// The key in `file`, made there when the file does not exist: written whole to a private file of
// its own (mode 0600) and then linked to its name, so that processes making it at the same moment
// all end up with the one that was linked first, and none reads a half-written key. A key file
// that is no regular file, has the wrong size or may be read or written by others than its owner
// is not used. Throws FileError when there is no usable key; its message names no path (the
// details go to standard error, the web server's error log).
SessionKey load_session_key(const std::filesystem::path& file);

}  // namespace tessaro::agendo
