#pragma once
// The guard of the login against password guessing. Without it a script could try passwords as
// fast as the program answers.
//
// Failed logins are counted in a file shared by all processes, three ways:
// - per user name and client address: five failures within 15 minutes refuse that user's further
//   attempts from that address for a while: 1 minute, and each failure after a refusal ends
//   doubles it, up to 15 minutes;
// - per client address, any user names together (30), so that one address cannot try name after
//   name;
// - per user name, all addresses together (10), so that guessing one user's password from many
//   addresses is slowed down as well. One address alone cannot reach that count within the window
//   (its own refusals hold it to 8 or 9 failures), so no single address locks a user out; and an
//   attempt that carries a session token this installation signed (the user logged in already;
//   such tokens cannot be guessed) is neither held back nor counted there, and is counted
//   nowhere else either (only a running refusal holds it back).
// A correct login starts the user's count from that address again and takes its attempt back
// from the other counts. Known and unknown user names are counted alike.
//
// An attempt is counted before its password is checked (and taken back by a correct login), so
// attempts sent in parallel cannot slip past the count. An attempt whose check ends in an error
// (a locked or damaged employee table) is no wrong password: withdraw() takes it back.
//
// Nobody can switch the guard off from outside: the file's whole space is taken when it is made
// (a full disk cannot make a later write fail), every write is checked, and whenever the guard
// cannot record an attempt (the file cannot be opened, is no regular file, stays locked longer
// than the bounded wait, cannot be written, or every slot that could count it holds a running
// refusal) the attempt is refused, with a line on standard error for the administrator. Running
// refusals are never pushed out of the file: a new count only takes the place of a count without
// one.
//
// The file ("Tessaro.guard"): a 128-byte header and GuardLimits::slots slots of 128 bytes (1 MiB),
// in buckets of kGuardBucketSlots slots (one page). A key (kind, user, address) lives in the
// bucket its keyed hash picks; the hash key is the file's own random salt, so nobody outside can
// aim a flood at the bucket of a given user. Each slot carries its own checksum and is written
// with one write of its own; a slot torn by a crash fails its checksum and counts as empty (at
// worst one count is forgotten). Nothing is synced: a power loss may forget the last counts,
// never break the file. Updates happen under an exclusive lock on the file.
//
//   header  offset size  meaning
//           0      16    magic "TessaroGuard2" padded with zeros
//           16     4     slot count
//           20     4     slot size
//           24     4     slots per bucket
//           28     4     zeros
//           32     32    salt of the bucket hash (random, made with the file)
//           64     64    zeros
//   slot    0      4     checksum (FNV-1a over bytes 4..127)
//           4      1     kind: 0 free, 1 user at address, 2 address, 3 user at any address
//           5      1     blocks so far (the next one lasts twice as long)
//           6      2     failures counted
//           8      8     first failure counted (seconds since 1970)
//           16     8     last failure counted
//           24     8     refused until
//           32     1+47  user name (length, bytes; longer names are cut)
//           80     1+47  client address (length, bytes)
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro::agendo {

struct GuardLimits {
  int user_failures = 5;                  // of one user from one address
  int address_failures = 30;              // of any user names from one address
  int user_everywhere_failures = 10;      // of one user from all addresses together
  std::int64_t window_seconds = 15 * 60;  // failures further apart are not added up
  std::int64_t first_block_seconds = 60;
  std::int64_t longest_block_seconds = 15 * 60;
  std::chrono::milliseconds lock_wait{2000};  // longest wait for another process's update
  int slots = 8192;                           // a multiple of kGuardBucketSlots; a file of another size is made again
};

inline constexpr int kGuardBucketSlots = 32;
inline constexpr std::size_t kGuardSlotBytes = 128;
// The file's size for that many slots.
constexpr std::size_t guard_file_bytes(int slots) { return kGuardSlotBytes * (static_cast<std::size_t>(slots) + 1); }

class LoginGuard {
 public:
  explicit LoginGuard(std::filesystem::path file, GuardLimits limits = {});

  enum class Verdict {
    Admitted,    // go on and check the password (the attempt is counted as a failure already)
    Refused,     // too many failures: refused until `until`
    Unrecorded,  // the guard cannot record the attempt: refused (said on standard error)
  };
  struct Admission {
    Verdict verdict = Verdict::Admitted;
    std::int64_t until = 0;  // Refused: the end of the refusal (seconds since 1970)
  };

  // Before the password is checked. `signed_session`: the attempt carries a session token that
  // this installation signed and that has not expired.
  Admission admit(std::string_view user, std::string_view address, std::int64_t now, bool signed_session = false);

  // After a correct password: the user's count from this address starts again, and the other
  // counts lose the attempt admit() counted. A failure to record it is said on standard error;
  // the login stands.
  void succeeded(std::int64_t now);

  // After a check that ended in an error: the attempt admit() counted is taken back.
  void withdraw(std::int64_t now);

  // A slot admit() changed: its bytes before and after, for succeeded() and withdraw().
  struct Counted {
    std::size_t index = 0;
    std::array<unsigned char, 128> before{}, after{};
  };

 private:
  std::filesystem::path file_;
  GuardLimits limits_;
  std::vector<Counted> counted_;
};

}  // namespace tessaro::agendo
