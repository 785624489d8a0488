#include "agendo/web/process_limits.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <utility>

namespace tessaro::agendo::web {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// The process's one answer: once it has begun, a signal handler must not write another.
volatile std::sig_atomic_t answer_started = 0;

// What the signal handler writes (set before the handler is installed, never changed after).
std::string out_of_cpu;

void on_cpu_limit(int) {
  if (answer_started == 0) {
    answer_started = 1;
    const char* at = out_of_cpu.data();
    std::size_t left = out_of_cpu.size();
    while (left > 0) {
      const ssize_t written = ::write(STDOUT_FILENO, at, left);
      if (written <= 0) break;
      at += written;
      left -= static_cast<std::size_t>(written);
    }
  }
  ::_exit(1);
}

void set_limit(int resource, rlim_t soft, rlim_t hard) {
  rlimit current{};
  if (::getrlimit(resource, &current) != 0) return;
  // Never above a limit the web server (or the system) already set.
  if (current.rlim_max != RLIM_INFINITY) {
    hard = std::min(hard, current.rlim_max);
    soft = std::min(soft, hard);
  }
  const rlimit wanted{soft, hard};
  ::setrlimit(resource, &wanted);
}

}  // namespace

void apply_process_limits(const ProcessLimits& limits, std::string out_of_cpu_answer) {
  out_of_cpu = std::move(out_of_cpu_answer);
  struct sigaction action {};
  action.sa_handler = on_cpu_limit;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGXCPU, &action, nullptr);
  set_limit(RLIMIT_CPU, static_cast<rlim_t>(limits.cpu_seconds), static_cast<rlim_t>(limits.cpu_seconds + 2));
  if (!kAddressSanitizer) {
    set_limit(RLIMIT_AS, static_cast<rlim_t>(limits.address_space_bytes),
              static_cast<rlim_t>(limits.address_space_bytes));
  }
}

void mark_answer_started() { answer_started = 1; }

}  // namespace tessaro::agendo::web
