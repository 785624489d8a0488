#pragma once
// The guard of the login against password guessing. Every page posts the user name and password
// again, so without it a script could try passwords as fast as the program answers.
//
// Failed logins are counted per user name and client address, and per client address alone,
// in a small file shared by all processes (beside the access log). Five failures of a user from
// one address within 15 minutes refuse that user's further attempts from that address for a
// while: 1 minute, and each failure after a refusal ends doubles it, up to 15 minutes. Any user
// names tried from one address count together as well, with a higher limit, so that one
// address cannot push a blocked entry out of the file by trying other names. A correct login
// starts the user's count from that address again; other addresses are never held back. Known
// and unknown user names are counted alike.
//
// An attempt is counted before its password is checked (and taken back by a correct login), so
// attempts sent in parallel cannot slip past the count.
//
// The file ("Tessaro.guard"): a 128-byte header and kSlots slots of 128 bytes, fixed in size.
// Each slot carries its own checksum and is written with one write of its own; a slot torn by a
// crash fails its checksum and counts as empty (at worst one count is forgotten). Nothing is
// synced: a power loss may forget the last counts, never break the file. Updates happen under
// an exclusive lock on the file.
//
//   header  offset size  meaning
//           0      16    magic "TessaroGuard1" padded with zeros
//           16     4     slot count
//           20     4     slot size
//           24     104   zeros
//   slot    0      4     checksum (FNV-1a over bytes 4..127)
//           4      1     kind: 0 free, 1 user at address, 2 address
//           5      1     blocks so far (the next one lasts twice as long)
//           6      2     failures counted
//           8      8     first failure counted (seconds since 1970)
//           16     8     last failure counted
//           24     8     refused until
//           32     1+47  user name (length, bytes; longer names are cut)
//           80     1+47  client address (length, bytes)
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tessaro::agendo {

struct GuardLimits {
  int user_failures = 5;                  // of one user from one address
  int address_failures = 30;              // of any user names from one address
  std::int64_t window_seconds = 15 * 60;  // failures further apart are not added up
  std::int64_t first_block_seconds = 60;
  std::int64_t longest_block_seconds = 15 * 60;
};

inline constexpr int kGuardSlots = 1024;
inline constexpr std::size_t kGuardSlotBytes = 128;
inline constexpr std::size_t kGuardFileBytes = kGuardSlotBytes * (kGuardSlots + 1);

class LoginGuard {
 public:
  explicit LoginGuard(std::filesystem::path file, GuardLimits limits = {});

  // Before the password is checked. nullopt: go on (the attempt is counted as a failure
  // already). Otherwise the attempt is refused, until the moment returned (seconds since 1970).
  // When the file cannot be used the guard admits every attempt and says so on stderr.
  std::optional<std::int64_t> admit(std::string_view user, std::string_view address, std::int64_t now);

  // After a correct password: the user's count from this address starts again, and the
  // address's count loses the attempt counted by admit().
  void succeeded(std::string_view user, std::string_view address, std::int64_t now);

 private:
  std::filesystem::path file_;
  GuardLimits limits_;
};

}  // namespace tessaro::agendo
