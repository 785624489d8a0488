#pragma once
// The limits a request's process sets on itself, a second line behind the bounds of the table
// engine: whatever a request meets, it cannot keep a core busy or take the machine's memory for
// long. Sized from the benchmarks (docs/benchmarks.md): the heaviest page of the large demo office
// needs about 100 ms of CPU time and 16 MiB of memory; the limits leave a hundred times that CPU
// time and thirty times that memory.
//
// When the CPU time runs out (SIGXCPU), a process that has not begun its answer writes the answer
// prepared for that case (the error answer, "Exception: EOutOfResources") and ends; one that has
// begun its answer just ends. A hard limit two seconds later (SIGKILL) ends it in any case. Memory
// past the limit makes allocation fail (std::bad_alloc), which becomes the error answer like any
// other failure.
#include <cstdint>
#include <string>

namespace tessaro::agendo::web {

struct ProcessLimits {
  int cpu_seconds = 10;                              // soft limit; the hard one is 2 s later
  std::uint64_t address_space_bytes = 512ull << 20;  // 512 MiB of address space
};

inline constexpr ProcessLimits kRequestLimits{};

// Sets the limits on the calling process; `out_of_cpu_answer` is the whole CGI answer (header
// lines and page) for a request whose CPU time runs out. The address space is not limited in
// builds with AddressSanitizer, which reserves terabytes of address space for itself.
void apply_process_limits(const ProcessLimits& limits, std::string out_of_cpu_answer);

// From here on the answer is being written: running out of CPU time then ends the process
// without a second answer.
void mark_answer_started();

}  // namespace tessaro::agendo::web
