#pragma once
// Room for the answer in the pipe it leaves through. A pipe holds 64 KiB unless asked for more;
// a list of 1.5 MB then passes in two dozen rounds, in each of which the program waits for the
// web server to read and the server waits for the program to write. With room for the whole
// answer (up to 1 MiB, what a pipe gets without privileges) it passes in two or three.
#include <cstddef>

namespace tessaro::agendo::web {

inline constexpr std::size_t kMostAnswerPipeRoom = std::size_t{1} << 20;

// Asks for room for `answer_bytes` (at most kMostAnswerPipeRoom) when `fd` is a pipe or a socket
// (mod_cgid's) that holds less. Anything else (a file), or a refusal, leaves it as it is: the
// answer is written the same way, only in more rounds.
void make_room_for_answer(int fd, std::size_t answer_bytes);

}  // namespace tessaro::agendo::web
