#include "agendo/module/login_guard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include "agendo/module/hmac_sha256.h"
#include "common/byte_order.h"

namespace tessaro::agendo {

namespace {

constexpr std::string_view kMagic = "TessaroGuard2";
constexpr std::size_t kTextBytes = 47;
constexpr std::size_t kSaltAt = 32;
constexpr std::size_t kSaltBytes = 32;
constexpr std::size_t kBucketBytes = kGuardSlotBytes * kGuardBucketSlots;
constexpr auto kLockPoll = std::chrono::milliseconds(2);

enum Kind : std::uint8_t { kFree = 0, kUserAtAddress = 1, kAddress = 2, kUserAnywhere = 3 };

using SlotBytes = std::array<unsigned char, kGuardSlotBytes>;
static_assert(std::tuple_size_v<decltype(LoginGuard::Counted::before)> == kGuardSlotBytes);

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

// What a slot counts for; texts cut to the slot's room.
struct Key {
  std::uint8_t kind;
  std::string user;
  std::string address;
};

std::string stored_text(std::string_view text) { return std::string(text.substr(0, kTextBytes)); }

Key key_of(std::uint8_t kind, std::string_view user, std::string_view address) {
  return Key{kind, stored_text(user), stored_text(address)};
}

std::uint32_t checksum(const unsigned char* bytes, std::size_t size) {
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}

std::span<const std::uint8_t> slot_bytes(const unsigned char* in) { return {in, kGuardSlotBytes}; }

bool sound(const unsigned char* in) { return get_u32(slot_bytes(in), 0) == checksum(in + 4, kGuardSlotBytes - 4); }

void put_text(SlotBytes& out, std::size_t at, std::string_view text) {
  const std::size_t size = std::min(text.size(), kTextBytes);
  out[at] = static_cast<unsigned char>(size);
  std::memcpy(out.data() + at + 1, text.data(), size);
}

std::string get_text(const unsigned char* in, std::size_t at) {
  const std::size_t size = std::min<std::size_t>(in[at], kTextBytes);
  return std::string(reinterpret_cast<const char*>(in + at + 1), size);
}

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
  if (!sound(in) || (in[4] != kUserAtAddress && in[4] != kAddress && in[4] != kUserAnywhere)) return slot;
  const auto bytes = slot_bytes(in);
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

// True when the sound slot `in` counts for `key`.
bool holds(const unsigned char* in, const Key& key) {
  return in[4] == key.kind && in[32] == key.user.size() && in[80] == key.address.size() &&
         std::memcmp(in + 33, key.user.data(), key.user.size()) == 0 &&
         std::memcmp(in + 81, key.address.data(), key.address.size()) == 0 && sound(in);
}

SlotBytes header_bytes(int slots, std::span<const std::uint8_t> salt) {
  SlotBytes out{};
  std::memcpy(out.data(), kMagic.data(), kMagic.size());
  put_u32(out, 16, static_cast<std::uint32_t>(slots));
  put_u32(out, 20, static_cast<std::uint32_t>(kGuardSlotBytes));
  put_u32(out, 24, static_cast<std::uint32_t>(kGuardBucketSlots));
  std::copy(salt.begin(), salt.end(), out.begin() + kSaltAt);
  return out;
}

// The header is ours when everything but the salt is as this program writes it.
bool is_our_header(const SlotBytes& header, int slots) {
  return header == header_bytes(slots, std::span<const std::uint8_t>(header.data() + kSaltAt, kSaltBytes));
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

bool read_all(int fd, unsigned char* bytes, std::size_t size, off_t at) {
  return transfer_all(::pread, fd, bytes, size, at);
}

off_t slot_offset(std::size_t index) { return static_cast<off_t>(kGuardSlotBytes * (index + 1)); }

// The guard file, open and locked for one look or update; the lock goes with the descriptor.
// Buckets are read when first asked for; only the slots a request changes are written. Every
// failure leaves the file unusable with the reason in problem().
class GuardFile {
 public:
  GuardFile(const std::filesystem::path& path, const GuardLimits& limits)
      : slots_(static_cast<std::size_t>(limits.slots)) {
    // No link is followed, and a named pipe in the file's place does not hold the open.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd_ < 0) {
      fail("cannot be opened", errno);
      return;
    }
    struct stat facts {};
    if (::fstat(fd_, &facts) != 0 || !S_ISREG(facts.st_mode)) {
      fail("is no regular file", 0);
      return;
    }
    SlotBytes header{};
    if (!lock(limits.lock_wait)) return;
    // Its size as it is under the lock: another process may have made it new meanwhile.
    if (::fstat(fd_, &facts) != 0) {
      fail("cannot be read", errno);
      return;
    }
    const bool ours = facts.st_size == static_cast<off_t>(guard_file_bytes(limits.slots)) &&
                      read_all(fd_, header.data(), header.size(), 0) && is_our_header(header, limits.slots);
    if (!ours && !make_new(header)) return;
    std::copy_n(header.begin() + kSaltAt, kSaltBytes, salt_.begin());
  }
  GuardFile(const GuardFile&) = delete;
  GuardFile& operator=(const GuardFile&) = delete;
  ~GuardFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool usable() const { return fd_ >= 0; }
  const std::string& problem() const { return problem_; }
  std::size_t slots() const { return slots_; }

  // The bucket of a key: the salt's MAC of the key, so that nobody without the file can tell
  // which keys share a bucket.
  std::size_t bucket_of(const Key& key) const {
    const std::string_view kind(reinterpret_cast<const char*>(&key.kind), 1);
    const Sha256Digest mac = hmac_sha256(salt_, {kind, key.user, std::string_view("\0", 1), key.address});
    return static_cast<std::size_t>(get_u64(mac, 0) % (slots_ / kGuardBucketSlots));
  }

  // The raw bytes of slot `index` (no check of its checksum); nullptr when its bucket cannot be
  // read.
  const unsigned char* raw(std::size_t index) {
    const std::size_t bucket = index / kGuardBucketSlots;
    auto found = buckets_.find(bucket);
    if (found == buckets_.end()) {
      std::vector<unsigned char> bytes(kBucketBytes);
      if (!usable() || !read_all(fd_, bytes.data(), bytes.size(), slot_offset(bucket * kGuardBucketSlots))) {
        if (usable()) fail("cannot be read", errno);
        return nullptr;
      }
      found = buckets_.emplace(bucket, std::move(bytes)).first;
    }
    return found->second.data() + kGuardSlotBytes * (index % kGuardBucketSlots);
  }

  bool write(std::size_t index, const SlotBytes& bytes) {
    if (!usable()) return false;
    if (!write_all(fd_, bytes.data(), bytes.size(), slot_offset(index))) return fail("cannot be written", errno);
    auto found = buckets_.find(index / kGuardBucketSlots);
    if (found != buckets_.end())
      std::copy(bytes.begin(), bytes.end(),
                found->second.begin() + static_cast<std::ptrdiff_t>(kGuardSlotBytes * (index % kGuardBucketSlots)));
    return true;
  }

 private:
  // Every wait is bounded: a lock held longer than any update takes is a fault, not a queue.
  bool lock(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) return fail("cannot be locked", errno);
      if (std::chrono::steady_clock::now() >= deadline) return fail("stays locked by another process", 0);
      std::this_thread::sleep_for(kLockPoll);
    }
    return true;
  }

  // New, cut short or not ours: made again, empty, with its whole space taken and a new salt.
  bool make_new(SlotBytes& header) {
    std::array<std::uint8_t, kSaltBytes> salt{};
    if (::ftruncate(fd_, 0) != 0) return fail("cannot be emptied", errno);
    if (const int error = ::posix_fallocate(fd_, 0, static_cast<off_t>(guard_file_bytes(static_cast<int>(slots_))));
        error != 0)
      return fail("cannot take its space", error);
    if (::getrandom(salt.data(), salt.size(), 0) != static_cast<ssize_t>(salt.size()))
      return fail("gets no random salt", errno);
    header = header_bytes(static_cast<int>(slots_), salt);
    if (!write_all(fd_, header.data(), header.size(), 0)) return fail("cannot be written", errno);
    return true;
  }

  // Always false, for the caller to return.
  bool fail(const char* what, int error) {
    problem_ = what;
    if (error != 0) problem_ += std::string(" (") + std::strerror(error) + ")";
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return false;
  }

  std::size_t slots_;
  int fd_ = -1;
  std::string problem_;
  std::array<std::uint8_t, kSaltBytes> salt_{};
  std::map<std::size_t, std::vector<unsigned char>> buckets_;
};

void say_unrecorded(const std::filesystem::path& path, std::string_view why) {
  std::cerr << "agendo: the login guard file " << path << ' ' << why
            << "; the login attempt is refused until the guard can count it\n";
}

class Counts {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  Counts(GuardFile& file, const GuardLimits& limits, std::int64_t now) : file_(file), limits_(limits), now_(now) {}

  bool refusing(std::int64_t until) const { return now_ < until; }
  // Nothing counted any more: no refusal running and no failure within the window after it.
  bool forgotten(std::uint8_t kind, std::int64_t last, std::int64_t until) const {
    return (kind != kUserAtAddress && kind != kAddress && kind != kUserAnywhere) ||
           (!refusing(until) && now_ - std::max(last, until) > limits_.window_seconds);
  }

  // The slot that counts for the key, or kNone (also when its bucket cannot be read).
  std::size_t find(const Key& key) {
    const std::size_t first = file_.bucket_of(key) * kGuardBucketSlots;
    for (std::size_t i = first; i < first + kGuardBucketSlots; ++i) {
      const unsigned char* in = file_.raw(i);
      if (!in) return kNone;
      if (holds(in, key) && !forgotten(decode(in))) return i;
    }
    return kNone;
  }

  // A slot of the key's bucket for a new key: a free or forgotten one, else the one that matters
  // least (fewest refusals, oldest failure) among those without a running refusal. kNone when
  // every slot holds a running refusal (or the bucket cannot be read). `taken` are not handed out.
  std::size_t make(const Key& key, std::span<const std::size_t> taken) {
    const std::size_t first = file_.bucket_of(key) * kGuardBucketSlots;
    std::size_t best = kNone;
    std::tuple<bool, std::uint8_t, std::int64_t> best_rank;
    for (std::size_t i = first; i < first + kGuardBucketSlots; ++i) {
      if (std::find(taken.begin(), taken.end(), i) != taken.end()) continue;
      const unsigned char* in = file_.raw(i);
      if (!in) return kNone;
      const Slot slot = decode(in);
      if (refusing(slot.until)) continue;  // a running refusal stays
      const auto rank = std::make_tuple(!forgotten(slot), slot.blocks, slot.last);
      if (best == kNone || rank < best_rank) {
        best = i;
        best_rank = rank;
        if (!std::get<0>(rank)) break;  // free: nothing ranks lower
      }
    }
    if (best != kNone) slots_[best] = Slot{key.kind, 0, 0, 0, 0, 0, key.user, key.address};
    return best;
  }

  Slot& slot(std::size_t index) {
    auto found = slots_.find(index);
    if (found == slots_.end()) found = slots_.emplace(index, decode(file_.raw(index))).first;
    return found->second;
  }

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
  bool forgotten(const Slot& slot) const { return forgotten(slot.kind, slot.last, slot.until); }

  GuardFile& file_;
  const GuardLimits& limits_;
  std::int64_t now_;
  std::map<std::size_t, Slot> slots_;  // the slots this request changes
};

SlotBytes bytes_at(const unsigned char* in) {
  SlotBytes out{};
  std::copy_n(in, out.size(), out.begin());
  return out;
}

}  // namespace

LoginGuard::LoginGuard(std::filesystem::path file, GuardLimits limits) : file_(std::move(file)), limits_(limits) {}

LoginGuard::Admission LoginGuard::admit(std::string_view user, std::string_view address, std::int64_t now,
                                        bool signed_session) {
  counted_.clear();
  GuardFile file(file_, limits_);
  auto unrecorded = [&](std::string_view why) {
    say_unrecorded(file_, why);
    return Admission{Verdict::Unrecorded, 0};
  };
  if (!file.usable()) return unrecorded(file.problem());
  Counts counts(file, limits_, now);

  struct Count {
    Key key;
    int limit;
    std::size_t index = Counts::kNone;
  };
  std::vector<Count> keys{{key_of(kUserAtAddress, user, address), limits_.user_failures},
                          {key_of(kAddress, "", address), limits_.address_failures}};
  if (!signed_session) keys.push_back({key_of(kUserAnywhere, user, ""), limits_.user_everywhere_failures});

  std::int64_t until = 0;
  for (Count& count : keys) {
    count.index = counts.find(count.key);
    if (!file.usable()) return unrecorded(file.problem());
    if (count.index != Counts::kNone && counts.refusing(counts.slot(count.index).until))
      until = std::max(until, counts.slot(count.index).until);
  }
  if (until != 0) return Admission{Verdict::Refused, until};
  // A session this installation signed is no guess: a running refusal holds it back, but it is
  // not counted, so the pages of a logged-in user write nothing here (also on a full disk).
  if (signed_session) return Admission{};

  std::vector<std::size_t> taken;
  for (Count& count : keys) {
    if (count.index == Counts::kNone) count.index = counts.make(count.key, taken);
    if (!file.usable()) return unrecorded(file.problem());
    if (count.index == Counts::kNone)
      return unrecorded("has no free slot: every slot that could count it holds a running refusal");
    taken.push_back(count.index);
  }
  for (const Count& count : keys) {
    Counted changed{count.index, bytes_at(file.raw(count.index)), {}};
    counts.count_failure(count.index, count.limit);
    changed.after = encode(counts.slot(count.index));
    if (!file.write(count.index, changed.after)) return unrecorded(file.problem());
    counted_.push_back(changed);
  }
  return Admission{};
}

namespace {

// Takes back one counted attempt: the slot as it was when nothing else changed it since, else
// one failure fewer (a refusal already running stays).
void take_back(GuardFile& file, const LoginGuard::Counted& counted, std::int64_t now) {
  const unsigned char* in = file.raw(counted.index);
  if (!in) return;
  if (std::equal(counted.after.begin(), counted.after.end(), in)) {
    file.write(counted.index, counted.before);
    return;
  }
  Slot slot = decode(in);
  const Slot mine = decode(counted.after.data());
  if (slot.kind != mine.kind || slot.user != mine.user || slot.address != mine.address) return;
  if (now < slot.until || slot.failures == 0) return;
  --slot.failures;
  file.write(counted.index, encode(slot));
}

}  // namespace

void LoginGuard::succeeded(std::int64_t now) {
  if (counted_.empty()) return;
  GuardFile file(file_, limits_);
  for (const Counted& counted : counted_) {
    if (!file.usable()) break;
    if (counted.after[4] == kUserAtAddress) {
      // The user's count from this address starts again.
      const unsigned char* in = file.raw(counted.index);
      const Slot mine = decode(counted.after.data());
      if (in && holds(in, Key{mine.kind, mine.user, mine.address})) file.write(counted.index, encode(Slot{}));
    } else {
      take_back(file, counted, now);
    }
  }
  if (!file.usable())
    std::cerr << "agendo: the login guard file " << file_ << ' ' << file.problem()
              << "; a correct login could not reset its count\n";
  counted_.clear();
}

void LoginGuard::withdraw(std::int64_t now) {
  if (counted_.empty()) return;
  GuardFile file(file_, limits_);
  for (const Counted& counted : counted_) {
    if (!file.usable()) break;
    take_back(file, counted, now);
  }
  if (!file.usable())
    std::cerr << "agendo: the login guard file " << file_ << ' ' << file.problem()
              << "; an attempt that ended in an error stays counted\n";
  counted_.clear();
}

}  // namespace tessaro::agendo
