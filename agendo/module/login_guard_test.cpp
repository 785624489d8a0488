// The login guard on its own: counts, refusals and their lengths, other addresses, the file's
// size and its damage, and processes racing for it.
#include "agendo/module/login_guard.h"
#include "tests/support/temporary_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tessaro::agendo {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kStart = 1'800'000'000;
constexpr std::int64_t kMinute = 60;

class LoginGuardTest : public ::testing::Test {
 protected:
  fs::path file() const { return folder_ / "Tessaro.guard"; }

  // `count` wrong attempts at `now`; how many of them were admitted.
  int wrong_attempts(LoginGuard& guard, int count, std::int64_t now, std::string_view user = "meier",
                     std::string_view address = "10.0.0.1") {
    int admitted = 0;
    for (int i = 0; i < count; ++i)
      if (!guard.admit(user, address, now)) ++admitted;
    return admitted;
  }

  tessaro_test::TemporaryFolder temporary_{"login_guard"};
  fs::path folder_ = temporary_.path();
};

TEST_F(LoginGuardTest, FiveFailuresThenRefusalsThatDoubleUpToFifteenMinutes) {
  LoginGuard guard(file());
  EXPECT_EQ(wrong_attempts(guard, 5, kStart), 5);
  // Refused until one minute after the fifth failure, whatever is tried meanwhile.
  EXPECT_EQ(guard.admit("meier", "10.0.0.1", kStart + 59), std::optional<std::int64_t>(kStart + kMinute));
  EXPECT_EQ(guard.admit("meier", "10.0.0.1", kStart + 59), std::optional<std::int64_t>(kStart + kMinute));
  // Each failure after a refusal ended starts a refusal twice as long: 2, 4, 8, then 15 minutes.
  std::int64_t now = kStart + kMinute;
  for (const std::int64_t minutes : {2, 4, 8, 15, 15}) {
    EXPECT_FALSE(guard.admit("meier", "10.0.0.1", now)) << minutes;
    EXPECT_EQ(guard.admit("meier", "10.0.0.1", now + 1), std::optional<std::int64_t>(now + minutes * kMinute))
        << minutes;
    now += minutes * kMinute;
  }
}

TEST_F(LoginGuardTest, OtherUsersAndOtherAddressesAreNotHeldBack) {
  LoginGuard guard(file());
  EXPECT_EQ(wrong_attempts(guard, 6, kStart), 5);
  EXPECT_FALSE(guard.admit("meier", "10.0.0.2", kStart));   // the same user elsewhere
  EXPECT_FALSE(guard.admit("schulz", "10.0.0.1", kStart));  // another user from there
  // Known and unknown names are the same to the guard.
  EXPECT_EQ(wrong_attempts(guard, 6, kStart, "gibtsnicht"), 5);
}

TEST_F(LoginGuardTest, CorrectLoginStartsTheCountAgain) {
  LoginGuard guard(file());
  EXPECT_EQ(wrong_attempts(guard, 4, kStart), 4);
  EXPECT_FALSE(guard.admit("meier", "10.0.0.1", kStart));  // the fifth: right this time
  guard.succeeded("meier", "10.0.0.1", kStart);
  EXPECT_EQ(wrong_attempts(guard, 5, kStart + 1), 5);
  EXPECT_TRUE(guard.admit("meier", "10.0.0.1", kStart + 1));
}

TEST_F(LoginGuardTest, FailuresFurtherApartThanTheWindowAreNotAddedUp) {
  LoginGuard guard(file());
  for (int i = 0; i < 10; ++i) EXPECT_EQ(wrong_attempts(guard, 2, kStart + i * 8 * kMinute), 2) << i;
  // After a refusal, a quiet quarter of an hour forgets everything.
  EXPECT_EQ(wrong_attempts(guard, 6, kStart + 200 * kMinute), 5);
  EXPECT_EQ(wrong_attempts(guard, 6, kStart + 217 * kMinute), 5);
}

TEST_F(LoginGuardTest, ManyUserNamesFromOneAddressAreRefusedTooButOthersStayFree) {
  LoginGuard guard(file());
  int admitted = 0;
  for (int i = 0; i < 100; ++i) admitted += wrong_attempts(guard, 1, kStart, "user" + std::to_string(i));
  EXPECT_EQ(admitted, GuardLimits{}.address_failures);
  EXPECT_TRUE(guard.admit("meier", "10.0.0.1", kStart));
  EXPECT_FALSE(guard.admit("meier", "10.0.0.9", kStart));
}

// Thousands of other keys (from many addresses) neither grow the file nor free a refused user.
TEST_F(LoginGuardTest, FixedSizeAndRefusalsOutliveAFlood) {
  LoginGuard guard(file());
  EXPECT_EQ(wrong_attempts(guard, 5, kStart), 5);
  for (int i = 0; i < 1500; ++i)
    guard.admit("u" + std::to_string(i), "192.168." + std::to_string(i % 250) + "." + std::to_string(i / 250),
                kStart + 1);
  EXPECT_EQ(fs::file_size(file()), kGuardFileBytes);
  EXPECT_TRUE(guard.admit("meier", "10.0.0.1", kStart + 2));
}

TEST_F(LoginGuardTest, DamagedFileIsStartedAgainAndATornSlotForgetsOnlyItself) {
  {
    LoginGuard guard(file());
    EXPECT_EQ(wrong_attempts(guard, 5, kStart), 5);
    EXPECT_EQ(wrong_attempts(guard, 5, kStart, "schulz"), 5);
  }
  // One slot's bytes half written: that count is gone, the other stays.
  {
    std::fstream bytes(file(), std::ios::in | std::ios::out | std::ios::binary);
    for (std::size_t slot = 1; slot <= kGuardSlots; ++slot) {
      char kind = 0, name[6] = {};
      bytes.seekg(static_cast<std::streamoff>(slot * kGuardSlotBytes + 4));
      bytes.get(kind);
      bytes.seekg(static_cast<std::streamoff>(slot * kGuardSlotBytes + 33));
      bytes.read(name, 5);
      if (kind == 1 && std::string(name, 5) == "meier") {
        bytes.seekp(static_cast<std::streamoff>(slot * kGuardSlotBytes + 10));
        bytes.write("\x7f\x7f\x7f", 3);
      }
    }
  }
  LoginGuard guard(file());
  EXPECT_FALSE(guard.admit("meier", "10.0.0.1", kStart + 1));
  EXPECT_TRUE(guard.admit("schulz", "10.0.0.1", kStart + 1));
  // A file cut short, or someone else's, starts empty at the fixed size.
  fs::resize_file(file(), 1000);
  EXPECT_FALSE(guard.admit("schulz", "10.0.0.1", kStart + 2));
  EXPECT_EQ(fs::file_size(file()), kGuardFileBytes);
  std::ofstream(file(), std::ios::binary | std::ios::trunc) << "not a guard file";
  EXPECT_FALSE(guard.admit("schulz", "10.0.0.1", kStart + 3));
  EXPECT_EQ(fs::file_size(file()), kGuardFileBytes);
}

TEST_F(LoginGuardTest, UnusableFileAdmitsEveryAttempt) {
  LoginGuard guard(folder_ / "missing-folder" / "Tessaro.guard");
  EXPECT_EQ(wrong_attempts(guard, 10, kStart), 10);
}

// Another process in the middle of an update holds the file's lock: the guard waits for it.
TEST_F(LoginGuardTest, WaitsForTheLockOfAnotherUpdate) {
  LoginGuard guard(file());
  EXPECT_FALSE(guard.admit("meier", "10.0.0.1", kStart));  // the file exists now
  const int other = ::open(file().c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  std::atomic<bool> done{false};
  std::thread attempt([&] {
    guard.admit("meier", "10.0.0.1", kStart);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(done);
  ::flock(other, LOCK_UN);
  ::close(other);
  attempt.join();
  EXPECT_TRUE(done);
}

// Processes that try at the same moment cannot get more than five attempts past the guard: each
// attempt is counted, under the file's lock, before its password is checked.
TEST_F(LoginGuardTest, ParallelProcessesGetNoMoreThanFiveAttempts) {
  constexpr int kProcesses = 16;
  constexpr int kAttempts = 20;
  std::vector<pid_t> children;
  int results[kProcesses][2];
  int start[2];  // closed by the parent once every child waits on it: all begin together
  ASSERT_EQ(::pipe(start), 0);
  for (int p = 0; p < kProcesses; ++p) {
    ASSERT_EQ(::pipe(results[p]), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(start[1]);
      char ignored;
      while (::read(start[0], &ignored, 1) > 0) {
      }
      LoginGuard guard(file());
      int admitted = 0;
      for (int i = 0; i < kAttempts; ++i)
        if (!guard.admit("meier", "10.0.0.1", kStart)) ++admitted;
      const ssize_t written = ::write(results[p][1], &admitted, sizeof admitted);
      ::_exit(written == sizeof admitted ? 0 : 1);
    }
    children.push_back(child);
  }
  ::close(start[0]);
  ::close(start[1]);
  int admitted = 0;
  for (int p = 0; p < kProcesses; ++p) {
    int status = 0;
    ASSERT_EQ(::waitpid(children[p], &status, 0), children[p]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    int count = 0;
    ASSERT_EQ(::read(results[p][0], &count, sizeof count), static_cast<ssize_t>(sizeof count));
    admitted += count;
    ::close(results[p][0]);
    ::close(results[p][1]);
  }
  EXPECT_EQ(admitted, 5);
}

}  // namespace
}  // namespace tessaro::agendo
