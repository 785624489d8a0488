/* run_timed: the timing driver of the whole-request benchmark.
 *
 *   run_timed -n N [-i STDIN_FILE] [-o STDOUT_FILE] [-C DIR] -- PROGRAM [ARGS...]
 *       Starts PROGRAM N times, one after another, with the driver's environment, standard input
 *       read from STDIN_FILE (else /dev/null), standard output written to STDOUT_FILE (else
 *       /dev/null; each run replaces the file, so it holds the last answer) and DIR as its current
 *       folder. The answer reaches STDOUT_FILE through a pipe that the driver reads while the
 *       program runs, as a web server reads a CGI program's answer; the file is written after the
 *       run, outside the times (a file on disk would add the file system's work to them). Prints one line per run:
 * "wall_us cpu_us maxrss_kib status" where wall_us is the time from fork to the end of wait4, cpu_us the child's user +
 * system time, maxrss_kib its peak resident memory (both from wait4's rusage) and status the exit code (128 + signal
 *       number when killed). On a busy machine cpu_us is the steadier figure.
 *
 *   run_timed -n N -r FILE...
 *       Reads every FILE completely, N times. Prints one line per round: "wall_us bytes".
 *
 * Written in C and kept small on purpose: the driver's own resident memory at fork time counts
 * into the child's ru_maxrss on Linux, and the driver's own start-up must not be part of the
 * figures.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long now_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000LL + t.tv_nsec / 1000;
}

static int usage(void) {
  fprintf(stderr,
          "usage: run_timed -n N [-i STDIN] [-o STDOUT] [-C DIR] -- PROGRAM [ARGS...]\n"
          "       run_timed -n N -r FILE...\n");
  return 2;
}

static int read_files(int rounds, int count, char** files) {
  static char buffer[1 << 16];
  for (int round = 0; round < rounds; ++round) {
    long long bytes = 0;
    const long long start = now_us();
    for (int i = 0; i < count; ++i) {
      const int fd = open(files[i], O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        fprintf(stderr, "run_timed: %s: %s\n", files[i], strerror(errno));
        return 1;
      }
      ssize_t got;
      while ((got = read(fd, buffer, sizeof buffer)) > 0) bytes += got;
      close(fd);
    }
    printf("%lld %lld\n", now_us() - start, bytes);
  }
  return 0;
}

// Appends everything that can be read from `fd` to *buffer (of *length bytes, *room allocated).
static int drain(int fd, char** buffer, size_t* length, size_t* room) {
  for (;;) {
    if (*room - *length < 65536) {
      const size_t grown = *room * 2 + 65536;
      char* bigger = realloc(*buffer, grown);
      if (!bigger) return -1;
      *buffer = bigger;
      *room = grown;
    }
    const ssize_t got = read(fd, *buffer + *length, *room - *length);
    if (got == 0) return 0;
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    *length += (size_t)got;
  }
}

static int run_once(char** argv, const char* in_path, const char* out_path, const char* dir) {
  // With an answer file, the answer goes through a pipe that is read meanwhile, as a web server
  // reads a CGI program's answer, and is written to the file after the run (outside the times).
  int answer[2] = {-1, -1};
  if (out_path && pipe(answer) != 0) {
    perror("run_timed: pipe");
    return 1;
  }
  const long long start = now_us();
  const pid_t child = fork();
  if (child < 0) {
    perror("run_timed: fork");
    return 1;
  }
  if (child == 0) {
    const int in = open(in_path ? in_path : "/dev/null", O_RDONLY);
    const int out = out_path ? answer[1] : open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) _exit(126);
    close(in);
    close(out);
    if (out_path) close(answer[0]);
    if (dir && chdir(dir) != 0) _exit(126);
    execv(argv[0], argv);
    _exit(127);
  }
  char* buffer = NULL;
  size_t length = 0;
  size_t room = 0;
  if (out_path) {
    close(answer[1]);
    const int drained = drain(answer[0], &buffer, &length, &room);
    close(answer[0]);
    if (drained != 0) {
      perror("run_timed: reading the answer");
      return 1;
    }
  }
  int status = 0;
  struct rusage usage;
  if (wait4(child, &status, 0, &usage) < 0) {
    perror("run_timed: wait4");
    return 1;
  }
  const long long wall = now_us() - start;
  if (out_path) {
    const int file = open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int written = file >= 0 && write(file, buffer, length) == (ssize_t)length;
    if (file >= 0) close(file);
    free(buffer);
    if (!written) {
      fprintf(stderr, "run_timed: %s: %s\n", out_path, strerror(errno));
      return 1;
    }
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const long long cpu = (long long)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL +
                        usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
  printf("%lld %lld %ld %d\n", wall, cpu, usage.ru_maxrss, code);
  return 0;
}

int main(int argc, char** argv) {
  int rounds = 1;
  int reading = 0;
  const char* in_path = NULL;
  const char* out_path = NULL;
  const char* dir = NULL;
  int opt;
  while ((opt = getopt(argc, argv, "+n:i:o:C:r")) != -1) {
    switch (opt) {
      case 'n': rounds = atoi(optarg); break;
      case 'i': in_path = optarg; break;
      case 'o': out_path = optarg; break;
      case 'C': dir = optarg; break;
      case 'r': reading = 1; break;
      default: return usage();
    }
  }
  if (rounds < 1 || optind >= argc) return usage();
  if (reading) return read_files(rounds, argc - optind, argv + optind);
  for (int round = 0; round < rounds; ++round) {
    if (run_once(argv + optind, in_path, out_path, dir) != 0) return 1;
    fflush(stdout);
  }
  return 0;
}
