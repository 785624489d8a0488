// A long answer gets room in its pipe or socket; other outputs are left alone.
#include "agendo/web/answer_pipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace tessaro::agendo::web {
namespace {

// Both ends of a pipe, closed when it goes.
struct Pipe {
  Pipe() { EXPECT_EQ(::pipe2(ends, O_NONBLOCK), 0); }
  ~Pipe() {
    ::close(ends[0]);
    ::close(ends[1]);
  }
  int room() const { return ::fcntl(ends[1], F_GETPIPE_SZ); }
  int ends[2] = {-1, -1};
};

TEST(AnswerPipe, TakesAWholeLongAnswerWithoutWaitingForTheReader) {
  Pipe pipe;
  const std::string answer(900 * 1024, 'x');
  make_room_for_answer(pipe.ends[1], answer.size());
  ASSERT_GE(pipe.room(), static_cast<int>(answer.size()));
  // Nobody reads: without the room a write would stop at 64 KiB.
  EXPECT_EQ(::write(pipe.ends[1], answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
}

// mod_cgid's answer socket: its send buffer grows (as far as the system allows).
TEST(AnswerPipe, ASocketGetsALargerSendBuffer) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  auto send_buffer = [&] {
    int room = 0;
    socklen_t size = sizeof room;
    EXPECT_EQ(::getsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &room, &size), 0);
    return room;
  };
  const int before = send_buffer();
  make_room_for_answer(ends[1], 1000);
  EXPECT_EQ(send_buffer(), before);
  make_room_for_answer(ends[1], kMostAnswerPipeRoom);
  EXPECT_GT(send_buffer(), before);
  ::close(ends[0]);
  ::close(ends[1]);
}

TEST(AnswerPipe, AsksForNoMoreThanItsCap) {
  Pipe pipe;
  make_room_for_answer(pipe.ends[1], 16 * kMostAnswerPipeRoom);
  EXPECT_EQ(pipe.room(), static_cast<int>(kMostAnswerPipeRoom));
}

TEST(AnswerPipe, LeavesAShortAnswersPipeAndOtherOutputsAsTheyAre) {
  Pipe pipe;
  const int before = pipe.room();
  make_room_for_answer(pipe.ends[1], 1000);
  EXPECT_EQ(pipe.room(), before);
  // Not a pipe: nothing to do, nothing fails.
  const int null = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(null, 0);
  make_room_for_answer(null, 2 * kMostAnswerPipeRoom);
  EXPECT_EQ(::fcntl(null, F_GETPIPE_SZ), -1);
  ::close(null);
}

}  // namespace
}  // namespace tessaro::agendo::web
