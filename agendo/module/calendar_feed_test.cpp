/*
 * Tests the feed's secret, the generations file and the address with its HTML block, calling the
 * functions directly without tables or web requests. The file tests share a fixture that gives
 * each test a temporary folder of its own. One of them lets several threads renew through the same
 * file, to show that the lock holds. The address test runs a table of servers and uses two of them
 * again for the HTML.
 */
#include "agendo/module/calendar_feed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "tests/support/temporary_folder.h"

namespace tessaro::agendo {
namespace {

namespace fs = std::filesystem;

// Each byte of the key gets the same value, so different fills give different keys and each run
// gives the same secrets.
SessionKey key_of(std::uint8_t fill) {
  SessionKey key;
  key.fill(fill);
  return key;
}

TEST(FeedSecretTest, OneSecretPerKeyEmployeeAndGeneration) {
  const SessionKey key = key_of(1);
  std::set<std::string> secrets;
  for (const SessionKey& k : {key, key_of(2)})
    for (std::int64_t employee : {1, 2, 12})
      for (std::int64_t generation : {0, 1, 2}) {
        const std::string secret = feed_secret(k, employee, generation);
        EXPECT_EQ(secret.size(), 43u);
        EXPECT_EQ(secret.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos)
            << secret;
        secrets.insert(secret);
      }
  // 2 keys, 3 employees and 3 generations make 18 secrets; a set of that size means that no two
  // are alike.
  EXPECT_EQ(secrets.size(), 18u);
  // "1" of generation "12" and "11" of generation "2" are different feeds.
  EXPECT_NE(feed_secret(key, 1, 12), feed_secret(key, 11, 2));

  const std::string secret = feed_secret(key, 7, 3);
  EXPECT_TRUE(feed_secret_matches(key, 7, 3, secret));
  EXPECT_FALSE(feed_secret_matches(key, 7, 4, secret));
  EXPECT_FALSE(feed_secret_matches(key, 8, 3, secret));
  // One character short, and then empty: both fail on the length before a byte is compared.
  EXPECT_FALSE(feed_secret_matches(key, 7, 3, secret.substr(0, 42)));
  EXPECT_FALSE(feed_secret_matches(key, 7, 3, ""));
}

class FeedGenerationsTest : public ::testing::Test {
 protected:
  tessaro_test::TemporaryFolder temporary_{"feed_generations"};
  // Declared after temporary_, since members are initialised in order of declaration and this one
  // needs the folder's path.
  fs::path file_ = temporary_.path() / kFeedGenerationsFile;
};

TEST_F(FeedGenerationsTest, RenewalRaisesOnlyThatEmployeesGeneration) {
  FeedGenerations generations(file_);
  EXPECT_EQ(generations.of(7), 0);  // no file yet
  EXPECT_EQ(generations.renew(7), 1);
  EXPECT_EQ(generations.renew(7), 2);
  EXPECT_EQ(generations.renew(3), 1);
  // New objects, so the numbers must come from the file and not from the memory of the first
  // object.
  EXPECT_EQ(FeedGenerations(file_).of(7), 2);
  EXPECT_EQ(FeedGenerations(file_).of(3), 1);
  EXPECT_EQ(FeedGenerations(file_).of(4), 0);
  // The file is created with mode 0600, which the rename keeps.
  EXPECT_EQ((fs::status(file_).permissions() & fs::perms::others_read), fs::perms::none);
}

// A damaged file must not bring an ended secret back (generation 0 again): it is an error.
TEST_F(FeedGenerationsTest, ADamagedFileIsAnError) {
  // A line without a blank, a word in place of the number, a negative number. In the first text
  // the line of employee 7 is good, and the file is refused all the same.
  for (const char* text : {"7 2\nkaputt\n", "7 x\n", "7 -1\n"}) {
    // The unnamed stream closes at the end of the statement, so the text is in the file before it
    // is read.
    std::ofstream(file_) << text;
    EXPECT_THROW(FeedGenerations(file_).of(7), FileError) << text;
    // A renewal that took the damaged file for empty would start again at 1 and overwrite what was
    // there.
    EXPECT_THROW(FeedGenerations(file_).renew(7), FileError) << text;
  }
}

// Renewals of several employees at once, as processes of parallel requests make them: none is
// lost (a lost one would bring that employee's ended secret back).
TEST_F(FeedGenerationsTest, RenewalsAtOnceAreNeverLost) {
  constexpr int kEmployees = 6;
  constexpr int kRenewals = 40;
  std::vector<std::thread> threads;
  std::atomic<int> failed{0};
  // Each thread raises its own employee, but all rewrite one file: whoever wrote back an older
  // reading would undo another thread's renewal.
  for (int employee = 1; employee <= kEmployees; ++employee)
    threads.emplace_back([this, employee, &failed] {
      FeedGenerations generations(file_);
      for (int i = 0; i < kRenewals; ++i) {
        // An exception that left the thread would end the whole test program, so it is counted and
        // checked after the join.
        try {
          generations.renew(employee);
        } catch (const std::exception&) {
          ++failed;
        }
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failed, 0);
  // Each employee starts at 0, so a single lost renewal would leave less than 40.
  for (int employee = 1; employee <= kEmployees; ++employee) EXPECT_EQ(FeedGenerations(file_).of(employee), kRenewals);
}

TEST(FeedAddressTest, TheServersConfiguredAddress) {
  struct Case {
    FeedServer server;
    std::optional<int> https_port;
    const char* url;
    bool https;
  };
  // In order: the HTTPS port wins over the request's port; 443 is left out; HTTPS comes from the
  // request alone; an IPv6 address gets brackets and an empty script name the default path;
  // without a name there is no address, and https stays false.
  const Case kCases[] = {
      {{"tessaro.example", "8080", false, "/scripts/agendo.exe"},
       8443,
       "https://tessaro.example:8443/scripts/agendo.exe/kalender?n=7&k=S",
       true},
      {{"tessaro.example", "80", false, "/scripts/agendo.exe"},
       443,
       "https://tessaro.example/scripts/agendo.exe/kalender?n=7&k=S",
       true},
      {{"192.168.1.5", "443", true, "/scripts/agendo.exe"},
       std::nullopt,
       "https://192.168.1.5/scripts/agendo.exe/kalender?n=7&k=S",
       true},
      {{"fd00::5", "8080", false, ""},
       std::nullopt,
       "http://[fd00::5]:8080/scripts/agendo.exe/kalender?n=7&k=S",
       false},
      {{"", "8080", true, "/scripts/agendo.exe"}, 8443, "", false},
  };
  for (const Case& c : kCases) {
    const FeedAddress address = feed_address(c.server, c.https_port, 7, "S");
    EXPECT_EQ(address.url, c.url);
    EXPECT_EQ(address.https, c.https) << c.url;
    if (!address.url.empty()) {
      // The + 2 skips the slashes, so the two addresses may differ in the scheme alone.
      EXPECT_EQ(address.webcal, "webcal://" + address.url.substr(address.url.find("//") + 2));
    }
  }
  // Plain HTTP is shown with a warning; no address at all, with a word why.
  EXPECT_NE(subscription_html(feed_address(kCases[3].server, std::nullopt, 7, "S")).find("HTTPS"), std::string::npos);
  // An address made from empty braces has an empty url, which is the case of the unknown server.
  EXPECT_NE(subscription_html({}).find("nicht bekannt"), std::string::npos);
  EXPECT_NE(subscription_html(feed_address(kCases[0].server, 8443, 7, "S")).find("kalender?n=7&amp;k=S"),
            std::string::npos);
}

}  // namespace
}  // namespace tessaro::agendo
