/*
 * Runs a program as a child process with its three standard streams on pipes, then splits the text
 * it wrote into headers and content. run_cgi forks, feeds the body and collects both outputs in
 * one poll loop, and reaps the child once that loop ends. Its output string can go to
 * parse_cgi_answer, which works on text alone and reports a malformed answer through well_formed
 * rather than by throwing.
 */
#include "tests/process/cgi_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "common/text.h"

namespace tessaro::agendo::process_test {

namespace {

struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int fds[2];
    // O_CLOEXEC keeps the original pipe ends out of the executed program; the dup2 copies on 0, 1
    // and 2 lose the flag and survive. Otherwise the program would hold the write end of its own
    // input and never see its end.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    read_end = fds[0];
    write_end = fds[1];
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  // Setting -1 makes a second close harmless and tells the poll loop that this end is gone.
  void close_read() {
    if (read_end >= 0) ::close(read_end);
    read_end = -1;
  }
  void close_write() {
    if (write_end >= 0) ::close(write_end);
    write_end = -1;
  }
};

}  // namespace

CgiRun run_cgi(const std::string& program, const std::string& folder,
               const std::map<std::string, std::string>& environment, std::string_view body) {
  std::vector<std::string> entries;
  for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  // Taken only after entries is complete: a growing vector may move its strings and leave these
  // pointers dangling.
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program_copy = program;
  char* argv[] = {program_copy.data(), nullptr};

  Pipe in, out, err;
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::dup2(in.read_end, 0);
    ::dup2(out.write_end, 1);
    ::dup2(err.write_end, 2);
    // _exit ends the child without running the exit handlers or flushing the stdio buffers copied
    // from the parent.
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    ::execve(program.c_str(), argv, envp.data());
    ::_exit(127);
  }
  in.close_read();
  // While the parent keeps its own copy of a write end, reading that pipe never reports the end.
  out.close_write();
  err.close_write();
  ::fcntl(in.write_end, F_SETFL, O_NONBLOCK);

  // Feed standard input and drain both outputs together: the program may answer (and stop
  // reading) before it has read the whole body.
  CgiRun run;
  std::size_t fed = 0;
  if (body.empty()) in.close_write();
  char buffer[65536];
  while (out.read_end >= 0 || err.read_end >= 0) {
    pollfd fds[3];
    nfds_t count = 0;
    // Closed pipes are left out, so positions shift: with out closed, err gets slot 0 and in slot
    // 1.
    const int slot_out = out.read_end >= 0 ? static_cast<int>(count) : -1;
    if (out.read_end >= 0) fds[count++] = {out.read_end, POLLIN, 0};
    const int slot_err = err.read_end >= 0 ? static_cast<int>(count) : -1;
    if (err.read_end >= 0) fds[count++] = {err.read_end, POLLIN, 0};
    const int slot_in = in.write_end >= 0 ? static_cast<int>(count) : -1;
    if (in.write_end >= 0) fds[count++] = {in.write_end, POLLOUT, 0};
    if (::poll(fds, count, 60000) <= 0) break;
    if (slot_in >= 0 && fds[slot_in].revents != 0) {
      const ssize_t n = ::write(in.write_end, body.data() + fed, body.size() - fed);
      if (n > 0) fed += static_cast<std::size_t>(n);
      if (n < 0 && errno != EAGAIN) in.close_write();
      // Closing is what tells the program that the body is complete.
      if (fed == body.size()) in.close_write();
    }
    auto drain = [&](int slot, Pipe& pipe, std::string& into) {
      // A hangup without data also sets revents; the read then returns 0 and closes the pipe,
      // which lets the loop end.
      if (slot < 0 || fds[slot].revents == 0) return;
      const ssize_t n = ::read(pipe.read_end, buffer, sizeof buffer);
      if (n > 0) into.append(buffer, static_cast<std::size_t>(n));
      else pipe.close_read();
    };
    drain(slot_out, out, run.output);
    drain(slot_err, err, run.errors);
  }
  in.close_write();
  int status = 0;
  ::waitpid(child, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string CgiAnswer::header(std::string_view name) const {
  for (const auto& [header_name, value] : headers)
    if (iequals(header_name, name)) return value;
  return {};
}

CgiAnswer parse_cgi_answer(const std::string& output) {
  CgiAnswer answer;
  const auto end = output.find("\r\n\r\n");
  if (end == std::string::npos) return answer;
  answer.content = output.substr(end + 4);
  std::size_t start = 0;
  while (start < end) {
    std::size_t line_end = output.find("\r\n", start);
    if (line_end > end) line_end = end;
    const std::string line = output.substr(start, line_end - start);
    const auto colon = line.find(": ");
    // A line without ": " is dropped silently.
    if (colon != std::string::npos) answer.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    start = line_end + 2;
  }
  const std::string status = answer.header("Status");
  // Status stays 0 and well_formed false, though headers and content are kept.
  if (status.size() < 3) return answer;
  answer.status = std::atoi(status.substr(0, 3).c_str());
  // "404 Not Found" gives 404 and "Not Found"; a bare "404" gives an empty reason.
  answer.reason = status.size() > 4 ? status.substr(4) : "";
  answer.well_formed = answer.status >= 100;
  return answer;
}

}  // namespace tessaro::agendo::process_test
