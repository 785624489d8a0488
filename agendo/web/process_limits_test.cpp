// The limits a request's process sets on itself, tried in a process of their own (the probe is
// built without sanitizers): CPU time that runs out ends the process with the prepared answer,
// memory past the limit is refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace tessaro::agendo::web {
namespace {

struct ProbeRun {
  bool ended = false;  // within the time given
  int exit_code = -1;
  std::string output;
};

ProbeRun run_probe(const char* mode, std::chrono::seconds limit) {
  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::execl(PROCESS_LIMITS_PROBE, PROCESS_LIMITS_PROBE, mode, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  ProbeRun run;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      ::close(out[0]);
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
    run.output.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  run.ended = true;
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

TEST(ProcessLimits, CpuTimeThatRunsOutEndsTheRequestWithTheErrorAnswer) {
  // The probe's limit is 1 s of CPU time; on a busy machine that takes longer in wall time.
  const ProbeRun run = run_probe("cpu", std::chrono::seconds(60));
  ASSERT_TRUE(run.ended) << "the probe kept burning CPU time";
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.output, "Status: 500 CPU time limit of the request reached\r\n\r\n");
}

TEST(ProcessLimits, MemoryPastTheLimitIsRefused) {
  const ProbeRun run = run_probe("memory", std::chrono::seconds(60));
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.output, "refused\n");
}

}  // namespace
}  // namespace tessaro::agendo::web
