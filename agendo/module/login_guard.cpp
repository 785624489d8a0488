#include "agendo/module/login_guard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/byte_order.h"

namespace tessaro::agendo {

namespace {

constexpr std::string_view kMagic = "TessaroGuard1";
constexpr std::size_t kTextBytes = 47;

enum Kind : std::uint8_t { kFree = 0, kUserAtAddress = 1, kAddress = 2 };

using SlotBytes = std::array<unsigned char, kGuardSlotBytes>;

struct Slot {
  std::uint8_t kind = kFree;
  std::uint8_t blocks = 0;
  std::uint16_t failures = 0;
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t until = 0;
  std::string user;
  std::string address;
};

std::uint32_t checksum(const unsigned char* bytes, std::size_t size) {
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}

// The bytes of one slot (or the header) starting at `in`.
std::span<const std::uint8_t> slot_bytes(const unsigned char* in) { return {in, kGuardSlotBytes}; }

void put_text(SlotBytes& out, std::size_t at, std::string_view text) {
  const std::size_t size = std::min(text.size(), kTextBytes);
  out[at] = static_cast<unsigned char>(size);
  std::memcpy(out.data() + at + 1, text.data(), size);
}

std::string get_text(const unsigned char* in, std::size_t at) {
  const std::size_t size = std::min<std::size_t>(in[at], kTextBytes);
  return std::string(reinterpret_cast<const char*>(in + at + 1), size);
}

// The key as stored: cut to the slot's room.
std::string stored_text(std::string_view text) { return std::string(text.substr(0, kTextBytes)); }

SlotBytes encode(const Slot& slot) {
  SlotBytes out{};
  if (slot.kind != kFree) {
    out[4] = slot.kind;
    out[5] = slot.blocks;
    put_u16(out, 6, slot.failures);
    put_u64(out, 8, static_cast<std::uint64_t>(slot.first));
    put_u64(out, 16, static_cast<std::uint64_t>(slot.last));
    put_u64(out, 24, static_cast<std::uint64_t>(slot.until));
    put_text(out, 32, slot.user);
    put_text(out, 80, slot.address);
  }
  put_u32(out, 0, checksum(out.data() + 4, out.size() - 4));
  return out;
}

// A free slot for a torn or never written one.
Slot decode(const unsigned char* in) {
  Slot slot;
  const auto bytes = slot_bytes(in);
  if (get_u32(bytes, 0) != checksum(in + 4, kGuardSlotBytes - 4)) return slot;
  if (in[4] != kUserAtAddress && in[4] != kAddress) return slot;
  slot.kind = in[4];
  slot.blocks = in[5];
  slot.failures = get_u16(bytes, 6);
  slot.first = static_cast<std::int64_t>(get_u64(bytes, 8));
  slot.last = static_cast<std::int64_t>(get_u64(bytes, 16));
  slot.until = static_cast<std::int64_t>(get_u64(bytes, 24));
  slot.user = get_text(in, 32);
  slot.address = get_text(in, 80);
  return slot;
}

SlotBytes header_bytes() {
  SlotBytes out{};
  std::memcpy(out.data(), kMagic.data(), kMagic.size());
  put_u32(out, 16, static_cast<std::uint32_t>(kGuardSlots));
  put_u32(out, 20, static_cast<std::uint32_t>(kGuardSlotBytes));
  return out;
}

// The whole range by ::pread or ::pwrite, however many calls it takes; false at an error or the
// file's end.
template <typename Transfer, typename Byte>
bool transfer_all(Transfer transfer, int fd, Byte* bytes, std::size_t size, off_t at) {
  while (size > 0) {
    const ssize_t n = transfer(fd, bytes, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
    at += n;
  }
  return true;
}

bool write_all(int fd, const unsigned char* bytes, std::size_t size, off_t at) {
  return transfer_all(::pwrite, fd, bytes, size, at);
}

bool read_all(int fd, unsigned char* bytes, std::size_t size) { return transfer_all(::pread, fd, bytes, size, 0); }

// The guard file, open and locked for one look or update; the lock goes with the descriptor.
// Slots are looked at in place; only the ones a request touches are decoded and written.
class GuardFile {
 public:
  explicit GuardFile(const std::filesystem::path& path) : bytes_(kGuardFileBytes) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
      fail(path, "cannot be opened");
      return;
    }
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        fail(path, "cannot be locked");
        return;
      }
    }
    const SlotBytes header = header_bytes();
    if (!read_all(fd_, bytes_.data(), bytes_.size()) || !std::equal(header.begin(), header.end(), bytes_.begin())) {
      // New, cut short or not ours: start empty, at the fixed size.
      std::fill(bytes_.begin(), bytes_.end(), 0);
      if (::ftruncate(fd_, 0) != 0 || ::ftruncate(fd_, static_cast<off_t>(kGuardFileBytes)) != 0 ||
          !write_all(fd_, header.data(), header.size(), 0)) {
        fail(path, "cannot be written");
        return;
      }
    }
  }
  GuardFile(const GuardFile&) = delete;
  GuardFile& operator=(const GuardFile&) = delete;
  ~GuardFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool usable() const { return fd_ >= 0; }
  static constexpr std::size_t size() { return kGuardSlots; }

  // The raw bytes of slot `index` (no check of its checksum).
  const unsigned char* raw(std::size_t index) const { return bytes_.data() + kGuardSlotBytes * (index + 1); }
  // True when the slot is sound and holds the key.
  bool holds(std::size_t index, std::uint8_t kind, std::string_view user, std::string_view address) const {
    const unsigned char* in = raw(index);
    return in[4] == kind && in[32] == user.size() && in[80] == address.size() &&
           std::memcmp(in + 33, user.data(), user.size()) == 0 &&
           std::memcmp(in + 81, address.data(), address.size()) == 0 &&
           get_u32(slot_bytes(in), 0) == checksum(in + 4, kGuardSlotBytes - 4);
  }
  Slot read(std::size_t index) const { return decode(raw(index)); }
  void write(std::size_t index, const Slot& slot) {
    const SlotBytes bytes = encode(slot);
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(kGuardSlotBytes * (index + 1)));
    write_all(fd_, bytes.data(), bytes.size(), static_cast<off_t>(kGuardSlotBytes * (index + 1)));
  }

 private:
  void fail(const std::filesystem::path& path, const char* what) {
    std::cerr << "agendo: the login guard file " << path << ' ' << what << " (" << std::strerror(errno)
              << "); logins are not guarded\n";
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  int fd_ = -1;
  std::vector<unsigned char> bytes_;
};

class Counts {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  Counts(GuardFile& file, const GuardLimits& limits, std::int64_t now) : file_(file), limits_(limits), now_(now) {}

  bool refusing(std::int64_t until) const { return now_ < until; }
  // Nothing counted any more: no refusal running and no failure within the window after it.
  bool forgotten(std::uint8_t kind, std::int64_t last, std::int64_t until) const {
    return (kind != kUserAtAddress && kind != kAddress) ||
           (!refusing(until) && now_ - std::max(last, until) > limits_.window_seconds);
  }
  bool forgotten(const Slot& slot) const { return forgotten(slot.kind, slot.last, slot.until); }

  // The slot that counts for the key, or kNone.
  std::size_t find(std::uint8_t kind, std::string_view user, std::string_view address) const {
    const std::string user_key = stored_text(user), address_key = stored_text(address);
    for (std::size_t i = 0; i < GuardFile::size(); ++i)
      if (file_.holds(i, kind, user_key, address_key) && !forgotten(file_.read(i))) return i;
    return kNone;
  }

  // A slot for a new key: a free or forgotten one, else the one that matters least (not refusing,
  // fewest refusals, oldest failure). `taken` is not handed out.
  std::size_t make(std::uint8_t kind, std::string_view user, std::string_view address, std::size_t taken) {
    std::size_t best = kNone;
    std::tuple<bool, bool, std::uint8_t, std::int64_t> best_rank;
    for (std::size_t i = 0; i < GuardFile::size(); ++i) {
      if (i == taken) continue;
      const unsigned char* in = file_.raw(i);
      const auto last = static_cast<std::int64_t>(get_u64(slot_bytes(in), 16));
      const auto until = static_cast<std::int64_t>(get_u64(slot_bytes(in), 24));
      const auto rank = std::make_tuple(!forgotten(in[4], last, until), refusing(until), in[5], last);
      if (best == kNone || rank < best_rank) {
        best = i;
        best_rank = rank;
        if (!std::get<0>(rank)) break;  // free: nothing ranks lower
      }
    }
    slots_[best] = Slot{kind, 0, 0, 0, 0, 0, stored_text(user), stored_text(address)};
    return best;
  }

  Slot& slot(std::size_t index) {
    auto found = slots_.find(index);
    if (found == slots_.end()) found = slots_.emplace(index, file_.read(index)).first;
    return found->second;
  }
  void store(std::size_t index) { file_.write(index, slot(index)); }

  void count_failure(std::size_t index, int limit) {
    Slot& counted = slot(index);
    // Before any refusal, failures further apart than the window are not added up.
    if (counted.failures < limit && now_ - counted.first > limits_.window_seconds) counted.failures = 0;
    if (counted.failures == 0) counted.first = now_;
    if (counted.failures < 0xffff) ++counted.failures;
    counted.last = now_;
    if (counted.failures >= limit) {
      const int doublings = std::min<int>(counted.blocks, 30);
      counted.until = now_ + std::min(limits_.first_block_seconds << doublings, limits_.longest_block_seconds);
      if (counted.blocks < 0xff) ++counted.blocks;
    }
  }

 private:
  GuardFile& file_;
  const GuardLimits& limits_;
  std::int64_t now_;
  std::map<std::size_t, Slot> slots_;  // the slots this request changes
};

}  // namespace

LoginGuard::LoginGuard(std::filesystem::path file, GuardLimits limits) : file_(std::move(file)), limits_(limits) {}

std::optional<std::int64_t> LoginGuard::admit(std::string_view user, std::string_view address, std::int64_t now) {
  GuardFile file(file_);
  if (!file.usable()) return std::nullopt;
  Counts counts(file, limits_, now);

  std::size_t pair = counts.find(kUserAtAddress, user, address);
  std::size_t alone = counts.find(kAddress, "", address);
  std::int64_t until = 0;
  for (const std::size_t index : {pair, alone})
    if (index != Counts::kNone && counts.refusing(counts.slot(index).until))
      until = std::max(until, counts.slot(index).until);
  if (until != 0) return until;

  if (pair == Counts::kNone) pair = counts.make(kUserAtAddress, user, address, alone);
  if (alone == Counts::kNone) alone = counts.make(kAddress, "", address, pair);
  counts.count_failure(pair, limits_.user_failures);
  counts.count_failure(alone, limits_.address_failures);
  counts.store(pair);
  counts.store(alone);
  return std::nullopt;
}

void LoginGuard::succeeded(std::string_view user, std::string_view address, std::int64_t now) {
  GuardFile file(file_);
  if (!file.usable()) return;
  Counts counts(file, limits_, now);
  if (const std::size_t pair = counts.find(kUserAtAddress, user, address); pair != Counts::kNone) {
    counts.slot(pair) = Slot{};
    counts.store(pair);
  }
  if (const std::size_t alone = counts.find(kAddress, "", address); alone != Counts::kNone) {
    Slot& slot = counts.slot(alone);
    if (!counts.refusing(slot.until) && slot.failures > 0) {
      --slot.failures;
      counts.store(alone);
    }
  }
}

}  // namespace tessaro::agendo
