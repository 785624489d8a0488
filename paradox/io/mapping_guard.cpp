#include "paradox/io/mapping_guard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace tessaro::paradox {
namespace {

// One guarded mapping. The handler reads the slots while the program may be changing one, so
// each field is an atomic of its own: a slot counts for the handler only once its `end` is set
// (set last, cleared first).
class GuardedMapping;
struct Slot {
  GuardedMapping* mapping = nullptr;  // for detach_mappings, never read by the handler
  std::atomic<bool> used{false};
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> lost{false};
};

static_assert(std::atomic<std::uintptr_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                  std::atomic<std::size_t>::is_always_lock_free,
              "the signal handler reads the slots without locks");

// A request maps a handful of tables; more than this are read as before.
constexpr std::size_t kSlots = 64;
std::array<Slot, kSlots> g_slots;
std::uintptr_t g_page_size = 4096;
struct sigaction g_previous {};
std::atomic<std::size_t> g_losses{0};

void on_bus_error(int signal_number, siginfo_t* info, void* /*context*/) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (Slot& slot : g_slots) {
    const std::uintptr_t end = slot.end.load();
    const std::uintptr_t begin = slot.begin.load();
    if (end == 0 || address < begin || address >= end) continue;
    const std::uintptr_t page = address & ~(g_page_size - 1);
    void* zeros =
        ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros != MAP_FAILED) {
      slot.lost.store(true);
      g_losses.fetch_add(1);
      return;  // the read runs again and finds zeros
    }
  }
  // Not a guarded mapping: the handler there was before takes it when the read runs again.
  ::sigaction(signal_number, &g_previous, nullptr);
}

bool install_handler() {
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page > 0) g_page_size = static_cast<std::uintptr_t>(page);
  struct sigaction action {};
  action.sa_sigaction = on_bus_error;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  return ::sigaction(SIGBUS, &action, &g_previous) == 0;
}

class GuardedMapping final : public FileMapping {
 public:
  GuardedMapping(Slot& slot, std::uint8_t* data, std::size_t length, std::size_t file_bytes)
      : slot_(slot),
        data_(data),
        length_(length),
        file_bytes_(file_bytes),
        held_((length + g_page_size - 1) / g_page_size, 0),
        copied_(held_.size(), false) {}
  ~GuardedMapping() override {
    slot_.mapping = nullptr;
    slot_.end.store(0);
    slot_.begin.store(0);
    ::munmap(data_, length_);
    slot_.lost.store(false);
    slot_.used.store(false);
  }
  GuardedMapping(const GuardedMapping&) = delete;
  GuardedMapping& operator=(const GuardedMapping&) = delete;

  std::span<const std::uint8_t> bytes() const override { return {data_, length_}; }
  std::size_t file_bytes() const override { return file_bytes_; }
  bool lost() const override { return slot_.lost.load(); }

  // The held pages that are still the file's, runs of them at a time, become copies of their own
  // at the same place. A process lets several locks go in a row: pages copied before are not
  // copied again.
  bool detach() noexcept {
    const auto to_copy = [&](std::size_t page) { return held_[page] != 0 && !copied_[page]; };
    bool whole = true;
    const auto base = reinterpret_cast<std::uintptr_t>(data_);
    for (std::size_t page = 0; page < held_.size();) {
      if (!to_copy(page)) {
        ++page;
        continue;
      }
      std::size_t end = page;
      while (end < held_.size() && to_copy(end)) ++end;
      const std::uintptr_t from = base + page * g_page_size;
      const std::uintptr_t to = std::min(base + end * g_page_size, base + length_);
      if (copy_in_place(from, to - from))
        std::fill(copied_.begin() + static_cast<std::ptrdiff_t>(page),
                  copied_.begin() + static_cast<std::ptrdiff_t>(end), true);
      else whole = false;
      page = end;
    }
    return whole;
  }

 private:
  std::size_t take(std::size_t offset, std::size_t length) const noexcept override {
    if (offset >= length_ || length == 0) return 0;
    length = std::min(length, length_ - offset);
    for (std::size_t page = offset / g_page_size; page <= (offset + length - 1) / g_page_size; ++page) ++held_[page];
    return length;
  }
  void release(std::size_t offset, std::size_t length) const noexcept override {
    for (std::size_t page = offset / g_page_size; page <= (offset + length - 1) / g_page_size; ++page) --held_[page];
  }

  // A copy made elsewhere, then moved over the part in one step: readers keep their pointers.
  static bool copy_in_place(std::uintptr_t from, std::size_t length) noexcept {
    void* const at = reinterpret_cast<void*>(from);
    void* copy = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (copy == MAP_FAILED) return false;
    std::memcpy(copy, at, length);  // a page the file lost meanwhile reads as zeros and marks it lost
    ::mprotect(copy, length, PROT_READ);
    if (::mremap(copy, length, length, MREMAP_MAYMOVE | MREMAP_FIXED, at) != MAP_FAILED) return true;
    ::munmap(copy, length);
    return false;
  }

  Slot& slot_;
  std::uint8_t* data_;
  std::size_t length_;
  std::size_t file_bytes_;
  mutable std::vector<std::uint32_t> held_;  // per page, how many holds keep it
  std::vector<bool> copied_;                 // per page, a copy of its own already
};

}  // namespace

std::unique_ptr<FileMapping> guard_mapping(void* address, std::size_t length, std::size_t file_bytes) {
  static const bool installed = install_handler();
  if (installed) {
    const auto begin = reinterpret_cast<std::uintptr_t>(address);
    for (Slot& slot : g_slots) {
      bool free = false;
      if (!slot.used.compare_exchange_strong(free, true)) continue;
      slot.lost.store(false);
      slot.begin.store(begin);
      slot.end.store(begin + length);
      auto mapping = std::make_unique<GuardedMapping>(slot, static_cast<std::uint8_t*>(address), length, file_bytes);
      slot.mapping = mapping.get();
      return mapping;
    }
  }
  ::munmap(address, length);
  return nullptr;
}

void detach_mappings() noexcept {
  for (Slot& slot : g_slots) {
    if (!slot.used.load() || slot.mapping == nullptr) continue;
    if (slot.mapping->detach()) continue;
    // Without memory for the copies the held parts cannot be kept: their readers must not trust them.
    slot.lost.store(true);
    g_losses.fetch_add(1);
  }
}

std::size_t mapped_losses() { return g_losses.load(); }

}  // namespace tessaro::paradox
