/*
 * Runs a program with a given environment, folder and input, and collects its output, errors, exit
 * and duration under a time limit. The parent sets up three pipes, forks, then feeds input and
 * reads both outputs in one poll loop, so that neither side can block the other with a full pipe.
 * Once both outputs are closed, or the limit has passed, it waits for the child to end.
 */
#include "tests/support/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tessaro_test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Owns one descriptor; -1 means none. reset() may be called repeatedly, and copying is barred
// because two owners would close the same number twice.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

void make_pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  // Close-on-exec removes the child's extra pipe ends when the program starts; dup2 gives 0, 1 and
  // 2 without that flag. A child that kept its own `in_write` would never see the end of its
  // input.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  read_end.fd = fds[0];
  write_end.fd = fds[1];
}

// The sanitizer settings of the test run reach the program too.
void add_sanitizer_options(std::map<std::string, std::string>& environment) {
  // emplace does not replace, so an option the caller has set itself wins over the one of the test
  // run.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) environment.emplace(name, value);
}

}  // namespace

std::string ProgramRun::sanitizer_report() const {
  for (const char* alarm : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "terminate called"}) {
    const auto at = errors.find(alarm);
    // Starts up to 200 characters before the alarm and returns at most 1500: an alarm at 1000
    // gives 800 to 2299.
    if (at != std::string::npos) return errors.substr(at > 200 ? at - 200 : 0, 1500);
  }
  return {};
}

ProgramRun run_program(const std::vector<std::string>& argv, const fs::path& folder,
                       const std::map<std::string, std::string>& environment, std::string_view input,
                       std::chrono::milliseconds limit) {
  // The program may answer and end before it has read all its input.
  ::signal(SIGPIPE, SIG_IGN);
  std::map<std::string, std::string> variables = environment;
  add_sanitizer_options(variables);
  std::vector<std::string> entries;
  for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  // The pointers refer into `entries`, which must be complete before this loop and not change
  // after it. This is done before the fork, leaving the child little more than system calls.
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& arg : args) argp.push_back(arg.data());
  argp.push_back(nullptr);

  Fd in_read, in_write, out_read, out_write, err_read, err_write;
  make_pipe(in_read, in_write);
  make_pipe(out_read, out_write);
  make_pipe(err_read, err_write);
  const auto started = Clock::now();
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::dup2(in_read.fd, 0);
    ::dup2(out_write.fd, 1);
    ::dup2(err_write.fd, 2);
    // _exit ends the child without running the parent's exit handlers or flushing its copied
    // buffers. 126 reports a folder that can't be entered, 127 a program that can't be started.
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    ::execve(argp[0], argp.data(), envp.data());
    ::_exit(127);
  }
  // The parent must give up the child's ends: while it held a write end itself, reading would
  // never reach end of file.
  in_read.reset();
  out_write.reset();
  err_write.reset();
  ::fcntl(in_write.fd, F_SETFL, O_NONBLOCK);
  if (input.empty()) in_write.reset();

  ProgramRun run;
  std::size_t fed = 0;
  char buffer[65536];
  const auto deadline = started + limit;
  while (out_read.fd >= 0 || err_read.fd >= 0) {
    // Counted from just before the fork and worked out anew each round, so steady output does not
    // extend the limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      run.timed_out = true;
      ::kill(child, SIGKILL);
      break;
    }
    pollfd fds[3];
    nfds_t count = 0;
    // Closed pipes are left out of the poll, so the positions shift: with output closed, errors
    // take slot 0 and input slot 1. -1 marks a pipe not polled.
    int slot_out = -1, slot_err = -1, slot_in = -1;
    if (out_read.fd >= 0) {
      slot_out = static_cast<int>(count);
      fds[count++] = {out_read.fd, POLLIN, 0};
    }
    if (err_read.fd >= 0) {
      slot_err = static_cast<int>(count);
      fds[count++] = {err_read.fd, POLLIN, 0};
    }
    if (in_write.fd >= 0) {
      slot_in = static_cast<int>(count);
      fds[count++] = {in_write.fd, POLLOUT, 0};
    }
    // After an interrupted poll the revents are still the zeros set above, so the steps below do
    // nothing and the loop starts over.
    if (::poll(fds, count, static_cast<int>(left)) < 0 && errno != EINTR) break;
    if (slot_in >= 0 && fds[slot_in].revents != 0) {
      // The pipe is non-blocking, so this writes what fits and `fed` remembers where to go on.
      const ssize_t n = ::write(in_write.fd, input.data() + fed, input.size() - fed);
      if (n > 0) fed += static_cast<std::size_t>(n);
      // Closing tells the program that its input is complete. EAGAIN just means trying again
      // later; another error, such as EPIPE from a program that stopped reading, ends the feeding.
      if ((n < 0 && errno != EAGAIN) || fed == input.size()) in_write.reset();
    }
    auto drain = [&](int slot, Fd& pipe, std::string& into) {
      // A hang-up also sets revents. Data still in the pipe is read first, over several rounds if
      // needed; the read that returns 0 then closes it.
      if (slot < 0 || fds[slot].revents == 0) return;
      const ssize_t n = ::read(pipe.fd, buffer, sizeof buffer);
      if (n > 0) into.append(buffer, static_cast<std::size_t>(n));
      else pipe.reset();
    };
    drain(slot_out, out_read, run.output);
    drain(slot_err, err_read, run.errors);
  }
  // A program that still waits for input now gets its end instead of waiting until the deadline.
  in_write.reset();
  int status = 0;
  // The pipes closed but the program may still run (it closed them itself): the same deadline.
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      // The loop goes on after the kill until waitpid has collected the child, so no zombie is
      // left and `status` is filled in.
      run.timed_out = true;
      ::kill(child, SIGKILL);
    }
    ::usleep(2000);
  }
  run.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
  // A normal end sets the exit code and a death by signal sets the signal; the other field keeps
  // its initial value.
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

std::string read_file(const fs::path& file) {
  // A file that can't be opened gives an empty string, the same as an empty file.
  std::ifstream in(file, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

}  // namespace tessaro_test
