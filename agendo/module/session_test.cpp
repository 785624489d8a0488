// Session tokens and the key that signs them: the MAC against the published test vectors, tokens
// that are forged, changed, expired or made for another password, and the key file made once,
// privately, by whichever process comes first.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "agendo/module/hmac_sha256.h"
#include "agendo/module/session_key.h"
#include "agendo/module/session_token.h"
#include "common/errors.h"
#include "tests/support/processes_at_once.h"
#include "tests/support/temporary_folder.h"

namespace tessaro::agendo {
namespace {

namespace fs = std::filesystem;

// A fixed login moment keeps the expiry predictable: 43,200 seconds, or 12 hours, later is
// 1,800,043,200.
constexpr std::int64_t kLogin = 1'800'000'000;

// Writes the high half of each byte first, in lower case, to match the expected strings: 0x0b
// becomes "0b".
std::string hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (const std::uint8_t byte : bytes) {
    const char digits[] = "0123456789abcdef";
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// RFC 4231, test cases 1, 2, 6 (a key longer than a block) and 7.
TEST(HmacSha256, PublishedTestVectors) {
  // `mac` is the full 32-byte result as 64 hex digits.
  struct Case {
    std::vector<std::uint8_t> key;
    std::string data;
    const char* mac;
  };
  const Case kCases[] = {
      {std::vector<std::uint8_t>(20, 0x0b), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {bytes_of("Jefe"), "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::vector<std::uint8_t>(131, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {std::vector<std::uint8_t>(131, 0xaa),
       "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
       "hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(hex(hmac_sha256(c.key, {c.data})), c.mac) << c.data;
    // The pieces are joined: any split gives the same MAC.
    const std::string_view data = c.data;
    // The split needs at least three characters of data; the shortest case, "Hi There", becomes
    // "Hi " and "There".
    EXPECT_EQ(hex(hmac_sha256(c.key, {data.substr(0, 3), data.substr(3)})), c.mac) << c.data;
  }
}

class SessionTokenTest : public ::testing::Test {
 protected:
  // A fixed key makes the tokens repeatable without a key file. The bytes run 1, 8, 15 up to 31 *
  // 7 + 1 = 218, so none wraps around.
  SessionKey key_ = [] {
    SessionKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return key;
  }();
};

TEST_F(SessionTokenTest, ATokenLogsInItsUserForAWorkingDay) {
  const std::string token = make_session_token(key_, "meier", "geheim", kLogin);
  // The expiry stands readable after the prefix: 1,800,000,000 + 43,200.
  EXPECT_TRUE(token.starts_with("S1.1800043200."));
  EXPECT_EQ(token.find("geheim"), std::string::npos);
  // The tag returned for a valid token is what ties it to a password: it equals the tag computed
  // from the user's password, and a caller can compare the two.
  const auto tag = signed_session(key_, "meier", token, kLogin + 1);
  ASSERT_TRUE(tag);
  EXPECT_EQ(*tag, password_tag(key_, "meier", "geheim"));
  EXPECT_NE(*tag, password_tag(key_, "meier", "neu"));  // a changed password has another tag
  // This is the last second the token is valid; the next test shows it refused one second later,
  // at kLogin + kSessionSeconds.
  EXPECT_TRUE(signed_session(key_, "meier", token, kLogin + kSessionSeconds - 1));
}

// Each case departs from a valid token, user, key or time in one respect, so that a refusal can be
// traced to that respect.
TEST_F(SessionTokenTest, ForgedChangedExpiredOrForeignTokensAreRefused) {
  const std::string token = make_session_token(key_, "meier", "geheim", kLogin);
  SessionKey other_key = key_;
  // A single changed bit must be enough to make it another key.
  other_key[0] ^= 1;
  // Works on a copy, so that each case starts from the unchanged token.
  auto with_char = [&](std::size_t at, char c) {
    std::string changed = token;
    changed[at] = c;
    return changed;
  };
  struct Case {
    const char* what;
    // Held by reference: key_ and other_key both outlive the table.
    const SessionKey& key;
    std::string user;
    std::string text;
    std::int64_t now;
  };
  // In the token the prefix takes positions 0 to 2, the expiry 3 to 12, a dot 13, and the tag
  // starts at 14. Changing position 12 to '9' thus moves the expiry from 1800043200 to 1800043209.
  // Where a hex digit is replaced, the new one depends on the old, so that the text really
  // changes. Ten seconds before the login the token would have 43,210 seconds left, more than a
  // session lasts.
  const Case kCases[] = {
      {"signed with another key", other_key, "meier", token, kLogin},
      {"made by another installation", key_, "meier", make_session_token(other_key, "meier", "geheim", kLogin), kLogin},
      {"for another user", key_, "schulz", token, kLogin},
      {"a user name that only starts alike", key_, "meie", token, kLogin},
      {"expired", key_, "meier", token, kLogin + kSessionSeconds},
      {"from the future (clock set back)", key_, "meier", token, kLogin - 10},
      {"expiry moved on", key_, "meier", with_char(12, '9'), kLogin},
      {"tag changed", key_, "meier", with_char(15, token[15] == 'a' ? 'b' : 'a'), kLogin},
      {"MAC changed", key_, "meier", with_char(token.size() - 1, token.back() == '0' ? '1' : '0'), kLogin},
      {"upper-case hex", key_, "meier", with_char(token.size() - 1, 'F'), kLogin},
      {"cut short", key_, "meier", token.substr(0, token.size() - 2), kLogin},
      {"longer", key_, "meier", token + "00", kLogin},
      {"the password itself", key_, "meier", "geheim", kLogin},
      {"empty", key_, "meier", "", kLogin},
      {"only the prefix", key_, "meier", "S1.", kLogin},
      {"no tag", key_, "meier", "S1.1800043200..", kLogin},
  };
  for (const Case& c : kCases) EXPECT_FALSE(signed_session(c.key, c.user, c.text, c.now)) << c.what;
}

// Gives each test a folder of its own with no key file in it yet. temporary_ must stay declared
// before folder_, which is initialised from it.
class SessionKeyTest : public ::testing::Test {
 protected:
  fs::path file() const { return folder_ / kSessionKeyFile; }
  tessaro_test::TemporaryFolder temporary_{"session_key"};
  fs::path folder_ = temporary_.path();
};

TEST_F(SessionKeyTest, MadeOnceAndPrivate) {
  // The first call makes the file; the second one below must read the same bytes back.
  const SessionKey key = load_session_key(file());
  struct stat facts {};
  ASSERT_EQ(::stat(file().c_str(), &facts), 0);
  // The mask drops the file type bits, leaving only the permissions.
  EXPECT_EQ(facts.st_mode & 0777, 0600u);
  EXPECT_EQ(facts.st_size, 32);
  EXPECT_EQ(load_session_key(file()), key);
  EXPECT_NE(key, SessionKey{});
  // Nothing left behind but the key.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

// Processes that need the key at the same moment all end up with the same one (a few rounds:
// a race is not met every time).
TEST_F(SessionKeyTest, ProcessesMakingItAtOnceAgree) {
  for (int round = 0; round < 8; ++round) {
    // Each round has its own folder, so the key is missing again at its start; in a shared one
    // only the first round would have a race.
    const fs::path key_file = folder_ / std::to_string(round) / kSessionKeyFile;
    fs::create_directories(key_file.parent_path());
    // Each of the 12 processes hands back the raw 32 bytes it was given.
    const auto answers = tessaro_test::run_at_once(12, [&key_file] {
      const SessionKey key = load_session_key(key_file);
      return std::string(key.begin(), key.end());
    });
    // Equal answers collapse in the set, so a size of 1 means that all agreed.
    std::set<std::string> keys;
    for (const tessaro_test::ProcessAnswer& answer : answers) {
      EXPECT_TRUE(answer.exited_ok) << round;
      keys.insert(answer.bytes);
    }
    EXPECT_EQ(answers.size(), 12u);
    EXPECT_EQ(keys.size(), 1u) << round;
    // Loaded once more afterwards, to show that the agreed key is also the one left in the file.
    const SessionKey key = load_session_key(key_file);
    EXPECT_EQ(*keys.begin(), std::string(key.begin(), key.end())) << round;
  }
}

// Every case must end in FileError, whether the file is refused on reading or cannot be made.
TEST_F(SessionKeyTest, UnsafeOrBrokenKeyFilesAreNotUsed) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  };
  // The files are right in all but the tested respect: the one readable by others holds 32 bytes,
  // the short one has mode 0600, and the link's target has both the right size and mode.
  const Case kCases[] = {
      {"readable by others",
       [](const fs::path& file) {
         std::ofstream(file) << std::string(32, 'k');
         fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
       }},
      {"too short",
       [](const fs::path& file) {
         std::ofstream(file) << "short";
         fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
       }},
      {"a folder", [](const fs::path& file) { fs::create_directory(file); }},
      {"a link",
       [](const fs::path& file) {
         const fs::path target = file.string() + ".target";
         std::ofstream(target) << std::string(32, 'k');
         fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
         fs::create_symlink(target, file);
       }},
      {"in a missing folder", [](const fs::path&) {}},
  };
  for (const Case& c : kCases) {
    tessaro_test::TemporaryFolder folder{"session_key_case"};
    fs::path file = folder.path() / kSessionKeyFile;
    // Nothing is created here: reading finds no file, and making one then fails because the draft
    // has no folder to go into.
    if (std::string_view(c.what) == "in a missing folder") file = folder.path() / "missing" / kSessionKeyFile;
    c.make(file);
    try {
      load_session_key(file);
      // Reached only if a key was returned. An exception of another type is not caught here and
      // fails the test as well.
      ADD_FAILURE() << c.what << ": used";
    } catch (const FileError& error) {
      // The message may reach the requester, so the folder's path must not appear in it.
      EXPECT_EQ(std::string(error.what()).find(folder.path().string()), std::string::npos) << c.what;
    }
  }
}

}  // namespace
}  // namespace tessaro::agendo
