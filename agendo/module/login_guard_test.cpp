// The login guard on its own: counts, refusals and their lengths, other addresses, many
// addresses, floods, the file's size and its damage, unusable files, held locks, and processes
// racing for it.
#include "agendo/module/login_guard.h"
#include "tests/support/processes_at_once.h"
#include "tests/support/temporary_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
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
  static int wrong_attempts(LoginGuard& guard, int count, std::int64_t now, std::string_view user = "meier",
                            std::string_view address = "10.0.0.1") {
    int admitted = 0;
    for (int i = 0; i < count; ++i)
      if (admitted_now(guard, user, address, now)) ++admitted;
    return admitted;
  }
  static bool admitted_now(LoginGuard& guard, std::string_view user, std::string_view address, std::int64_t now,
                           bool signed_session = false) {
    return guard.admit(user, address, now, signed_session).verdict == LoginGuard::Verdict::Admitted;
  }
  // The end of the refusal, or nullopt when admitted.
  static std::optional<std::int64_t> refused_until(LoginGuard& guard, std::string_view user, std::string_view address,
                                                   std::int64_t now) {
    const LoginGuard::Admission admission = guard.admit(user, address, now);
    EXPECT_NE(admission.verdict, LoginGuard::Verdict::Unrecorded);
    if (admission.verdict != LoginGuard::Verdict::Refused) return std::nullopt;
    return admission.until;
  }

  tessaro_test::TemporaryFolder temporary_{"login_guard"};
  fs::path folder_ = temporary_.path();
};

TEST_F(LoginGuardTest, FiveFailuresThenRefusalsThatDoubleUpToFifteenMinutes) {
  LoginGuard guard(file());
  EXPECT_EQ(wrong_attempts(guard, 5, kStart), 5);
  // Refused until one minute after the fifth failure, whatever is tried meanwhile.
  EXPECT_EQ(refused_until(guard, "meier", "10.0.0.1", kStart + 59), kStart + kMinute);
  EXPECT_EQ(refused_until(guard, "meier", "10.0.0.1", kStart + 59), kStart + kMinute);
  // Each failure after a refusal ended starts a refusal twice as long: 2, 4, 8, then 15 minutes.
  std::int64_t now = kStart + kMinute;
  for (const std::int64_t minutes : {2, 4, 8, 15, 15}) {
    EXPECT_TRUE(admitted_now(guard, "meier", "10.0.0.1", now)) << minutes;
    EXPECT_EQ(refused_until(guard, "meier", "10.0.0.1", now + 1), now + minutes * kMinute) << minutes;
    now += minutes * kMinute;
  }
}

TEST_F(LoginGuardTest, OtherUsersAndOtherAddressesAreNotHeldBack) {
  LoginGuard guard(file());
  EXPECT_EQ(wrong_attempts(guard, 6, kStart), 5);
  EXPECT_TRUE(admitted_now(guard, "meier", "10.0.0.2", kStart));   // the same user elsewhere
  EXPECT_TRUE(admitted_now(guard, "schulz", "10.0.0.1", kStart));  // another user from there
  // Known and unknown names are the same to the guard.
  EXPECT_EQ(wrong_attempts(guard, 6, kStart, "gibtsnicht"), 5);
}

TEST_F(LoginGuardTest, CorrectLoginStartsTheCountAgain) {
  LoginGuard guard(file());
  EXPECT_EQ(wrong_attempts(guard, 4, kStart), 4);
  EXPECT_TRUE(admitted_now(guard, "meier", "10.0.0.1", kStart));  // the fifth: right this time
  guard.succeeded(kStart);
  EXPECT_EQ(wrong_attempts(guard, 5, kStart + 1), 5);
  EXPECT_TRUE(refused_until(guard, "meier", "10.0.0.1", kStart + 1));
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
  EXPECT_TRUE(refused_until(guard, "meier", "10.0.0.1", kStart));
  EXPECT_TRUE(admitted_now(guard, "meier", "10.0.0.9", kStart));
}

// One user guessed from many addresses: after ten failures across all of them the user's
// password is refused everywhere for a while (1,500 guesses from 300 addresses got through
// before). A session this installation signed still gets in.
TEST_F(LoginGuardTest, GuessingOneUserFromManyAddressesIsSlowedDown) {
  LoginGuard guard(file());
  int admitted = 0;
  for (int i = 0; i < 1500; ++i)
    admitted += admitted_now(guard, "meier", "2001:db8::" + std::to_string(i % 300), kStart + i / 500);
  EXPECT_EQ(admitted, GuardLimits{}.user_everywhere_failures);
  EXPECT_TRUE(refused_until(guard, "meier", "10.9.9.9", kStart + 5));
  EXPECT_TRUE(admitted_now(guard, "meier", "10.9.9.9", kStart + 5, /*signed_session=*/true));
  EXPECT_TRUE(admitted_now(guard, "schulz", "10.9.9.9", kStart + 5));
  // The refusal everywhere ends after a minute.
  EXPECT_TRUE(admitted_now(guard, "meier", "10.9.9.9", kStart + 3 + kMinute));
}

// The pages of a logged-in user are no attempts: however many, they count nothing, and a
// password typed afterwards is still let through.
TEST_F(LoginGuardTest, SignedSessionsAreNotCounted) {
  LoginGuard guard(file());
  for (int i = 0; i < 3 * GuardLimits{}.address_failures; ++i)
    EXPECT_TRUE(admitted_now(guard, "meier", "10.0.0.1", kStart, /*signed_session=*/true)) << i;
  EXPECT_TRUE(admitted_now(guard, "meier", "10.0.0.1", kStart));
}

// One address alone, trying as fast as its own refusals let it for an hour, never makes the
// user's password refused at another address.
TEST_F(LoginGuardTest, OneAddressAloneDoesNotLockTheUserOut) {
  LoginGuard guard(file());
  for (std::int64_t now = kStart; now < kStart + 60 * kMinute; now += 10) {
    admitted_now(guard, "meier", "10.6.6.6", now);
    ASSERT_FALSE(refused_until(guard, "meier", "10.0.0.1", now)) << (now - kStart) << " s";
    guard.succeeded(now);  // the user's own login there was right
  }
}

// A flood from 300 addresses, each using up its own limits with several user names, neither
// grows the file nor pushes out a refusal that was running before it.
TEST_F(LoginGuardTest, RefusalsOutliveAFloodFromManyAddresses) {
  LoginGuard guard(file());
  EXPECT_EQ(wrong_attempts(guard, 5, kStart), 5);
  int unrecorded = 0;
  for (int address = 0; address < 300; ++address)
    for (int name = 0; name < 6; ++name)
      for (int attempt = 0; attempt < 5; ++attempt)
        unrecorded += guard
                          .admit("u" + std::to_string(address) + "-" + std::to_string(name),
                                 "198.51." + std::to_string(address / 250) + "." + std::to_string(address % 250),
                                 kStart + 1)
                          .verdict == LoginGuard::Verdict::Unrecorded;
  EXPECT_EQ(unrecorded, 0);
  EXPECT_EQ(fs::file_size(file()), guard_file_bytes(GuardLimits{}.slots));
  EXPECT_EQ(refused_until(guard, "meier", "10.0.0.1", kStart + 2), kStart + kMinute);
}

// A flood that fills every slot that could count it: the running refusals stay, and the attempts
// the guard has no room for are refused (it says it cannot count them) instead of pushing one out.
TEST_F(LoginGuardTest, AFullGuardRefusesRatherThanForgetsARefusal) {
  GuardLimits small;
  small.slots = 2 * kGuardBucketSlots;
  LoginGuard guard(file(), small);
  EXPECT_EQ(wrong_attempts(guard, 5, kStart), 5);
  int unrecorded = 0;
  for (int address = 0; address < 100; ++address)
    for (int attempt = 0; attempt < 5; ++attempt)
      unrecorded +=
          guard.admit("u" + std::to_string(address), "203.0.113." + std::to_string(address), kStart + 1).verdict ==
          LoginGuard::Verdict::Unrecorded;
  EXPECT_GT(unrecorded, 0);
  const LoginGuard::Admission victim = guard.admit("meier", "10.0.0.1", kStart + 2);
  EXPECT_EQ(victim.verdict, LoginGuard::Verdict::Refused);
  EXPECT_EQ(victim.until, kStart + kMinute);
  EXPECT_EQ(fs::file_size(file()), guard_file_bytes(small.slots));
}

// Each file gets a salt of its own for its buckets, so nobody can tell which keys share one.
TEST_F(LoginGuardTest, EachFileHasARandomSalt) {
  auto salt_of = [](const fs::path& guard_file) {
    LoginGuard guard(guard_file);
    guard.admit("meier", "10.0.0.1", kStart);
    std::ifstream in(guard_file, std::ios::binary);
    std::string header(64, '\0');
    in.read(header.data(), 64);
    return header.substr(32, 32);
  };
  const std::string first = salt_of(file());
  const std::string second = salt_of(folder_ / "second.guard");
  EXPECT_NE(first, second);
  EXPECT_NE(first, std::string(32, '\0'));
}

// An attempt whose check ended in an error is no failure; a correct one takes its attempt back
// from the address's count and the user's count everywhere.
TEST_F(LoginGuardTest, WithdrawnAndCorrectAttemptsAreNotCounted) {
  LoginGuard guard(file());
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(admitted_now(guard, "meier", "10.0.0.1", kStart)) << i;
    guard.withdraw(kStart);
  }
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(admitted_now(guard, "u" + std::to_string(i % 3), "10.0.0.2", kStart)) << i;
    guard.succeeded(kStart);
  }
  EXPECT_EQ(wrong_attempts(guard, 6, kStart), 5);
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
    for (std::size_t slot = 1; slot <= static_cast<std::size_t>(GuardLimits{}.slots); ++slot) {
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
  EXPECT_TRUE(admitted_now(guard, "meier", "10.0.0.1", kStart + 1));
  EXPECT_TRUE(refused_until(guard, "schulz", "10.0.0.1", kStart + 1));
  // A file cut short, or someone else's, starts empty at the fixed size, its space taken.
  fs::resize_file(file(), 1000);
  EXPECT_TRUE(admitted_now(guard, "schulz", "10.0.0.1", kStart + 2));
  EXPECT_EQ(fs::file_size(file()), guard_file_bytes(GuardLimits{}.slots));
  std::ofstream(file(), std::ios::binary | std::ios::trunc) << "not a guard file";
  EXPECT_TRUE(admitted_now(guard, "schulz", "10.0.0.1", kStart + 3));
  EXPECT_EQ(fs::file_size(file()), guard_file_bytes(GuardLimits{}.slots));
  struct stat facts {};
  ASSERT_EQ(::stat(file().c_str(), &facts), 0);
  EXPECT_GE(static_cast<std::size_t>(facts.st_blocks) * 512, guard_file_bytes(GuardLimits{}.slots));
}

// Whatever stands in the guard file's place, no attempt gets past a guard that cannot count it.
TEST_F(LoginGuardTest, UnusableFileRefusesEveryAttempt) {
  struct Case {
    const char* what;
    std::function<fs::path(const fs::path&)> make;  // the guard file's path in the folder
  };
  const Case kCases[] = {
      {"a missing folder", [](const fs::path& folder) { return folder / "missing" / "Tessaro.guard"; }},
      {"a folder",
       [](const fs::path& folder) {
         fs::create_directory(folder / "Tessaro.guard");
         return folder / "Tessaro.guard";
       }},
      {"a link",
       [](const fs::path& folder) {
         fs::create_symlink(folder / "elsewhere", folder / "Tessaro.guard");
         return folder / "Tessaro.guard";
       }},
      {"a named pipe",
       [](const fs::path& folder) {
         EXPECT_EQ(::mkfifo((folder / "Tessaro.guard").c_str(), 0600), 0);
         return folder / "Tessaro.guard";
       }},
  };
  for (const Case& c : kCases) {
    tessaro_test::TemporaryFolder folder{"login_guard_case"};
    LoginGuard guard(c.make(folder.path()));
    EXPECT_EQ(guard.admit("meier", "10.0.0.1", kStart).verdict, LoginGuard::Verdict::Unrecorded) << c.what;
    EXPECT_FALSE(fs::exists(folder.path() / "elsewhere")) << c.what;
  }
}

// Another process in the middle of an update holds the file's lock: the guard waits for it, but
// never longer than its bound, and then refuses rather than admits.
TEST_F(LoginGuardTest, WaitsForTheLockOfAnotherUpdateWithinItsBound) {
  GuardLimits limits;
  limits.lock_wait = std::chrono::milliseconds(1000);
  LoginGuard guard(file(), limits);
  EXPECT_TRUE(admitted_now(guard, "meier", "10.0.0.1", kStart));  // the file exists now
  const int other = ::open(file().c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  std::atomic<bool> done{false};
  std::thread attempt([&] {
    EXPECT_TRUE(admitted_now(guard, "meier", "10.0.0.1", kStart));
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(done);
  ::flock(other, LOCK_UN);
  attempt.join();
  EXPECT_TRUE(done);

  // A lock that is never given back.
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(guard.admit("meier", "10.0.0.1", kStart).verdict, LoginGuard::Verdict::Unrecorded);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  EXPECT_LT(waited, std::chrono::seconds(5));
  ::close(other);
}

// Processes that try at the same moment cannot get more than five attempts past the guard: each
// attempt is counted, under the file's lock, before its password is checked.
TEST_F(LoginGuardTest, ParallelProcessesGetNoMoreThanFiveAttempts) {
  constexpr int kProcesses = 16;
  constexpr int kAttempts = 20;
  const auto answers = tessaro_test::run_at_once(kProcesses, [this] {
    LoginGuard guard(file());
    int admitted = 0;
    for (int i = 0; i < kAttempts; ++i)
      if (admitted_now(guard, "meier", "10.0.0.1", kStart)) ++admitted;
    return std::to_string(admitted);
  });
  ASSERT_EQ(answers.size(), static_cast<std::size_t>(kProcesses));
  int admitted = 0;
  for (const tessaro_test::ProcessAnswer& answer : answers) {
    EXPECT_TRUE(answer.exited_ok);
    admitted += std::stoi(answer.bytes);
  }
  EXPECT_EQ(admitted, 5);
}

}  // namespace
}  // namespace tessaro::agendo
