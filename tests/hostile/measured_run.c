/* measured_run: runs a program and writes what it took, for the damaged-table tests.
 *
 *   measured_run REPORT_FILE PROGRAM [ARGS...]
 *       Starts PROGRAM with this process's standard input, output, error, folder and environment,
 *       waits for it and writes "cpu_ms peak_rss_kib" to REPORT_FILE: its user + system time and
 *       its peak resident memory from wait4. Exits as PROGRAM did (128 + signal number when a
 *       signal ended it). PROGRAM is killed when measured_run is.
 *
 * A program of its own, small and without sanitizers, because Linux counts the resident memory
 * of the process that forks into the child's peak: measured from a large test process, every
 * child would seem as large as the test.
 */
#define _GNU_SOURCE
#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv) {
  pid_t child;
  int status = 0;
  struct rusage usage;
  FILE *report;
  if (argc < 3) {
    fprintf(stderr, "usage: measured_run REPORT_FILE PROGRAM [ARGS...]\n");
    return 2;
  }
  child = fork();
  if (child < 0) return 126;
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    execv(argv[2], argv + 2);
    _exit(127);
  }
  if (wait4(child, &status, 0, &usage) < 0) return 126;
  report = fopen(argv[1], "w");
  if (report) {
    fprintf(report, "%ld %ld\n",
            (long)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
                (long)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000,
            usage.ru_maxrss);
    fclose(report);
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
