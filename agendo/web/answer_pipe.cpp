#include "agendo/web/answer_pipe.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>

namespace tessaro::agendo::web {

void make_room_for_answer(int fd, std::size_t answer_bytes) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return;
  const int wanted = static_cast<int>(std::min(answer_bytes, kMostAnswerPipeRoom));
  if (S_ISFIFO(info.st_mode)) {
    const int room = ::fcntl(fd, F_GETPIPE_SZ);
    if (room < 0 || answer_bytes <= static_cast<std::size_t>(room)) return;
    // Refused (the system's or the user's limit on pipe memory): the pipe keeps the room it has.
    ::fcntl(fd, F_SETPIPE_SZ, wanted);
  } else if (S_ISSOCK(info.st_mode)) {
    // mod_cgid hands the program a socket: its send buffer is the room (the system caps it).
    int room = 0;
    socklen_t size = sizeof room;
    if (::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &room, &size) != 0 || answer_bytes <= static_cast<std::size_t>(room))
      return;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &wanted, sizeof wanted);
  }
}

}  // namespace tessaro::agendo::web
