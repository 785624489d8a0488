// Runs under the limits of a request, then burns CPU time ("cpu") or takes memory ("memory"): the
// process test of the limits (process_limits_test.cpp) runs it. Built without sanitizers, so that
// the memory limit holds as in the release build of agendo.
#include <cstring>
#include <iostream>
#include <new>
#include <vector>

#include "agendo/web/process_limits.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const tessaro::agendo::web::ProcessLimits limits{1, 256ull << 20};
  tessaro::agendo::web::apply_process_limits(limits, "Status: 500 CPU time limit of the request reached\r\n\r\n");
  if (std::strcmp(argv[1], "cpu") == 0) {
    volatile unsigned long spins = 0;
    for (;;) spins = spins + 1;
  }
  if (std::strcmp(argv[1], "memory") == 0) {
    try {
      std::vector<char> big(1ull << 30);
      for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = 1;
      std::cout << "allocated 1 GiB\n";
    } catch (const std::bad_alloc&) {
      std::cout << "refused\n";
    }
    return 0;
  }
  return 2;
}
