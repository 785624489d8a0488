#include "agendo/web/answer_pipe.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

namespace tessaro::agendo::web {

void make_room_for_answer(int fd, std::size_t answer_bytes) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) return;
  const int room = ::fcntl(fd, F_GETPIPE_SZ);
  if (room < 0 || answer_bytes <= static_cast<std::size_t>(room)) return;
  // Refused (the system's or the user's limit on pipe memory): the pipe keeps the room it has.
  ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(std::min(answer_bytes, kMostAnswerPipeRoom)));
}

}  // namespace tessaro::agendo::web
