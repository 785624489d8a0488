#pragma once
// Test support (header only): the same work in several child processes that all begin at one
// moment, as concurrent requests race for a file; each child's answer collected.
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace tessaro_test {

struct ProcessAnswer {
  bool exited_ok = false;  // the work ended without an exception and its answer was written
  std::string bytes;       // what the work returned
};

// Runs `work` (returning std::string) in `processes` children that wait on one pipe until the
// parent has started them all.
template <typename Work>
std::vector<ProcessAnswer> run_at_once(int processes, Work work) {
  int start[2];  // closed by the parent once every child waits on it: all begin together
  if (::pipe(start) != 0) return {};
  std::vector<std::pair<pid_t, int>> children;
  for (int p = 0; p < processes; ++p) {
    int result[2];
    if (::pipe(result) != 0) break;
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(start[1]);
      ::close(result[0]);
      char ignored;
      while (::read(start[0], &ignored, 1) > 0) {
      }
      try {
        const std::string answer = work();
        ::_exit(::write(result[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size()) ? 0 : 1);
      } catch (...) {
        ::_exit(2);
      }
    }
    ::close(result[1]);
    if (child < 0) {
      ::close(result[0]);
      break;
    }
    children.emplace_back(child, result[0]);
  }
  ::close(start[0]);
  ::close(start[1]);
  std::vector<ProcessAnswer> answers;
  for (const auto& [child, pipe] : children) {
    ProcessAnswer answer;
    char block[4096];
    for (ssize_t n; (n = ::read(pipe, block, sizeof block)) > 0;)
      answer.bytes.append(block, static_cast<std::size_t>(n));
    ::close(pipe);
    int status = 0;
    answer.exited_ok = ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    answers.push_back(std::move(answer));
  }
  return answers;
}

}  // namespace tessaro_test
