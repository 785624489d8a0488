// The login through the real agendo: no page holds the password, session tokens that must not log
// in, a guard that refuses rather than admits whenever it cannot count (unusable file, held lock,
// full disk), errors while checking that are no guesses and show no server path, the state and
// log folders, and the access log's bounds.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <future>
#include <regex>
#include <vector>

#include "agendo/module/session_key.h"
#include "agendo/module/session_token.h"
#include "tests/process/agendo_process_fixture.h"

namespace tessaro::agendo::process_test {
namespace {

constexpr std::string_view kPassword = "geheim";
const std::string kLogin = "Benutzer=meier&Password=geheim";
constexpr const char* kWrongLogin = "Benutzername oder Paßwort nicht korrekt.";
constexpr const char* kGuardCannotCount = "Die Anmeldung ist zurzeit nicht möglich";

// The session token in a page's field "Password" ("" when there is none).
std::string session_of(const std::string& page) {
  static const std::regex field(R"re(name="Password" value="([^"]*)")re");
  std::smatch found;
  return std::regex_search(page, found, field) ? found[1].str() : std::string();
}

std::string form_value(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') out += c;
    else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      out += escaped;
    }
  }
  return out;
}

class LoginSecurityTest : public AgendoProcessTest {
 protected:
  CgiAnswer post_from(const std::string& address, const std::string& path, const std::string& body) {
    auto variables = environment(path, body);
    variables["REMOTE_ADDR"] = address;
    return run(variables, body);
  }
  tessaro_test::ProgramRun run_raw(const std::map<std::string, std::string>& variables, std::string_view body) {
    return office_.run(variables, body);
  }
  fs::path key_file() const { return scripts_ / kSessionKeyFile; }
};

// Every kind of page after a login with the password: the password is nowhere in the answer,
// the pages carry the session instead, and the session alone gets every page again.
TEST_F(LoginSecurityTest, NoPageHoldsThePassword) {
  std::ofstream(data_ + "post/___42__7.PDF", std::ios::binary) << "%PDF";
  struct Case {
    const char* kind;
    const char* path;
    std::string fields;
    int status;
    bool carries_session;
  };
  const Case kCases[] = {
      {"plan", "/tessaro", "Anfrage=Termine", 200, true},
      {"customer list", "/tessaro", "Anfrage=Kunden", 200, true},
      {"address list", "/tessaro", "Anfrage=Adressen", 200, true},
      {"customer page", "/tessaro", "Kunde=42", 200, true},
      {"documents", "/tessaro", "LftNr=42&Anfrage=Dokumente", 200, true},
      {"contracts", "/tessaro", "LftNr=42&Anfrage=Vertr%C3%A4ge", 200, true},
      {"new contract", "/tessaro", "LftNr=42&Anfrage=Neuer+Vertrag", 200, true},
      {"address form", "/tessaro", "LftNr=42&Anfrage=Adresse+bearbeiten", 200, true},
      {"new address form", "/tessaro", "Anfrage=Neue+Adresse", 200, true},
      {"new appointment form", "/tessaro", "LftNr=42&Anfrage=Neuer+Termin", 200, true},
      {"address save", "/aendern", "LftNr=42", 200, true},
      {"refused address save", "/aendern", "LftNr=0&Anfrage=Speichern&Name=" + std::string(41, 'x'), 422, true},
      {"appointment save", "/neuertermin", "LftNr=42", 200, true},
      {"refused appointment save", "/neuertermin",
       "LftNr=42&Anfrage=Speichern&Datum=16.12.2026&Zeit=14%3A00&Zeitbis=15%3A00&KundenNr=42&Termin=" +
           std::string(300, 'x'),
       422, true},
      {"download", "/tessaro", "LftNr=42&Datei=7", 200, false},
      {"error answer", "/tessaro", "LftNr=abc", 500, false},
      {"logout", "/tessaro", "Anfrage=Abmelden", 200, false},
  };
  std::string session;
  for (const Case& c : kCases) {
    const std::string body = kLogin + "&" + c.fields;
    const tessaro_test::ProgramRun result = run_raw(environment(c.path, body), body);
    const CgiAnswer answer = tessaro_test::parse_cgi_answer(result.output);
    EXPECT_EQ(answer.status, c.status) << c.kind << answer.content.substr(0, 300);
    EXPECT_EQ(result.output.find(kPassword), std::string::npos) << c.kind;
    EXPECT_EQ(result.errors.find(kPassword), std::string::npos) << c.kind;
    if (!c.carries_session) continue;
    session = session_of(answer.content);
    EXPECT_TRUE(session.starts_with("S1.")) << c.kind << ": " << session;
    // The page's session gets the same kind of page.
    const std::string again = "Benutzer=meier&Password=" + form_value(session) + "&" + c.fields;
    const CgiAnswer next = post(c.path, again);
    EXPECT_EQ(next.status, c.status) << c.kind;
    EXPECT_EQ(session_of(next.content), session) << c.kind;
  }
  // The login page, even after a wrong password, shows no password sent.
  for (const std::string& body : {kLogin, std::string("Benutzer=meier&Password=geheim-falsch")}) {
    EXPECT_EQ(post("/root", body).content.find(kPassword), std::string::npos) << body;
    EXPECT_EQ(post("/tessaro", "Benutzer=nobody&Password=geheim").content.find(kPassword), std::string::npos);
  }
  EXPECT_EQ(log().find(kPassword), std::string::npos);
  EXPECT_EQ(log().find("S1."), std::string::npos);
}

TEST_F(LoginSecurityTest, ForgedExpiredAndOldPasswordTokensAreRefused) {
  const std::string session = session_of(post("/tessaro", kLogin).content);
  ASSERT_TRUE(session.starts_with("S1."));
  const SessionKey key = load_session_key(key_file());
  std::string forged = session;
  forged.back() = forged.back() == 'a' ? 'b' : 'a';
  const std::int64_t now = std::time(nullptr);
  struct Case {
    const char* what;
    std::string token;
  };
  const Case kCases[] = {
      {"forged", forged},
      {"signed with another key", make_session_token(SessionKey{9}, "meier", "geheim", now)},
      {"expired", make_session_token(key, "meier", "geheim", now - kSessionSeconds - 1)},
  };
  for (const Case& c : kCases) {
    const CgiAnswer answer = post("/tessaro", "Benutzer=meier&Password=" + form_value(c.token) + "&Anfrage=Kunden");
    EXPECT_NE(answer.content.find(kWrongLogin), std::string::npos) << c.what;
    EXPECT_EQ(answer.content.find("Müller"), std::string::npos) << c.what;
  }
  // The password changes: the session made before no longer logs in.
  storage_->create(data_, "Mitarb.db", office::employees_table(),
                   std::vector<Record>{{std::int64_t{7}, std::string("meier"), std::string("neu"), std::int64_t{5},
                                        std::int64_t{100}, std::int64_t{200}}});
  EXPECT_NE(post("/tessaro", "Benutzer=meier&Password=" + form_value(session)).content.find(kWrongLogin),
            std::string::npos);
  EXPECT_EQ(log().find("KORREKT", log().find("KORREKT") + 1), std::string::npos) << log();
}

// Guessing one user's password from many addresses: after ten failures across them the password
// is refused from everywhere for a while; a user who is logged in already keeps working.
TEST_F(LoginSecurityTest, GuessingFromManyAddressesIsSlowedDown) {
  const std::string session = session_of(post_from("10.0.0.1", "/tessaro", kLogin).content);
  for (int i = 0; i < 24; ++i)
    post_from("2001:db8::" + std::to_string(i % 12), "/tessaro", "Benutzer=meier&Password=rate" + std::to_string(i));
  EXPECT_NE(post_from("10.0.0.2", "/tessaro", kLogin + "&Anfrage=Kunden").content.find(kWrongLogin), std::string::npos);
  const CgiAnswer working =
      post_from("10.0.0.1", "/tessaro", "Benutzer=meier&Password=" + form_value(session) + "&Anfrage=Kunden");
  EXPECT_NE(working.content.find("Müller"), std::string::npos) << working.content.substr(0, 400);
  EXPECT_EQ(log().find("rate"), std::string::npos);
}

// A locked or damaged Mitarb.db answers the error (never "wrong password") and does not count as
// a guess: afterwards the right password logs in at once.
TEST_F(LoginSecurityTest, ALockedOrDamagedEmployeeTableDoesNotLockTheUserOut) {
  post("/tessaro", kLogin);  // the key and the guard exist
  {
    // Another program holds the table: five logins at once all wait for it and give up (a
    // sixth at that moment would be refused: the five are counted until their checks end).
    const fs::path lock = data_ + "Mitarb.db.lck";
    const int held = ::open(lock.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::vector<std::future<tessaro_test::ProgramRun>> logins;
    for (int i = 0; i < 5; ++i)
      logins.push_back(
          std::async(std::launch::async, [&] { return run_raw(environment("/tessaro", kLogin), kLogin); }));
    for (auto& login : logins) {
      const tessaro_test::ProgramRun result = login.get();
      const CgiAnswer answer = tessaro_test::parse_cgi_answer(result.output);
      EXPECT_EQ(answer.status, 500) << answer.content.substr(0, 300);
      EXPECT_NE(answer.content.find("ETableLocked"), std::string::npos) << answer.content;
      EXPECT_EQ(answer.content.find(kWrongLogin), std::string::npos);
    }
    ::close(held);
  }
  const CgiAnswer after_lock = post("/tessaro", kLogin + "&Anfrage=Kunden");
  EXPECT_NE(after_lock.content.find("Müller"), std::string::npos) << after_lock.content.substr(0, 400);

  // A damaged table: its header says the records are longer than its blocks.
  const std::string table = data_ + "Mitarb.db";
  const std::string intact = read_file(table);
  {
    std::fstream bytes(table, std::ios::in | std::ios::out | std::ios::binary);
    bytes.seekp(0);
    bytes.write("\xff\xff", 2);
  }
  for (int i = 0; i < 6; ++i) {
    const CgiAnswer answer = post("/tessaro", kLogin);
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.content.find(kWrongLogin), std::string::npos);
    EXPECT_EQ(answer.content.find(data_), std::string::npos) << answer.content;
  }
  std::ofstream(table, std::ios::binary | std::ios::trunc) << intact;
  EXPECT_NE(post("/tessaro", kLogin + "&Anfrage=Kunden").content.find("Müller"), std::string::npos);
}

// Whatever stands where the guard's file should be, the login is refused (503, a message for the
// user, a line for the administrator), the right password too, and never waits without end.
TEST_F(LoginSecurityTest, AnUnusableGuardRefusesRatherThanAdmits) {
  post("/tessaro", kLogin);  // the key exists
  const fs::path guard = scripts_ / "Tessaro.guard";
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case kCases[] = {
      {"a folder", [&] { fs::create_directory(guard); }},
      {"a link", [&] { fs::create_symlink(office_.root() / "elsewhere", guard); }},
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo(guard.c_str(), 0600), 0); }},
  };
  for (const Case& c : kCases) {
    fs::remove_all(guard);
    c.make();
    const tessaro_test::ProgramRun result = run_raw(environment("/tessaro", kLogin), kLogin);
    const CgiAnswer answer = tessaro_test::parse_cgi_answer(result.output);
    EXPECT_EQ(answer.status, 503) << c.what;
    EXPECT_NE(answer.content.find(kGuardCannotCount), std::string::npos) << c.what;
    EXPECT_NE(result.errors.find("login guard"), std::string::npos) << c.what << result.errors;
    EXPECT_FALSE(fs::exists(office_.root() / "elsewhere")) << c.what;
  }
  fs::remove_all(guard);

  // A lock on the guard that is never given back: refused after a bounded wait.
  post("/tessaro", kLogin);
  const int held = ::open(guard.c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const auto start = std::chrono::steady_clock::now();
  const CgiAnswer answer = post("/tessaro", kLogin);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  EXPECT_EQ(answer.status, 503);
  ::close(held);
  EXPECT_EQ(post("/tessaro", kLogin).status, 200);
}

// A named pipe in the access log's place does not hold the login; the line is lost with a word
// for the administrator. A user name of 900 KB leaves a short line.
TEST_F(LoginSecurityTest, TheAccessLogNeverHoldsALoginAndStaysShort) {
  const fs::path log_file = scripts_ / "Tessaro.log";
  ASSERT_EQ(::mkfifo(log_file.c_str(), 0600), 0);
  for (const bool with_reader : {false, true}) {
    // A reader that never reads, or none at all (opening for writing would wait for one).
    const int reader = with_reader ? ::open(log_file.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    const tessaro_test::ProgramRun result =
        office_.run(environment("/tessaro", kLogin), kLogin, std::chrono::seconds(20));
    EXPECT_FALSE(result.timed_out) << with_reader;
    EXPECT_EQ(tessaro_test::parse_cgi_answer(result.output).status, 200) << with_reader;
    EXPECT_NE(result.errors.find("access log"), std::string::npos) << with_reader << result.errors;
    if (reader >= 0) ::close(reader);
  }
  fs::remove(log_file);

  const std::string huge = "Benutzer=" + std::string(900 * 1024, 'A') + "&Password=x";
  EXPECT_NE(post("/tessaro", huge).content.find(kWrongLogin), std::string::npos);
  EXPECT_LT(log().size(), 1000u);
  EXPECT_TRUE(log().ends_with(";;127.0.0.1;client.local\r\n")) << log().substr(log().size() - 100);
}

// The guard, the key and the log in the folders the web server's configuration names.
TEST_F(LoginSecurityTest, StateAndLogFoldersFromTheEnvironment) {
  const fs::path state = office_.root() / "var" / "lib";
  const fs::path logs = office_.root() / "var" / "log";
  fs::create_directories(state);
  fs::create_directories(logs);
  auto variables = environment("/tessaro", kLogin);
  variables["TESSARO_STATE"] = state.string();
  variables["TESSARO_LOGS"] = logs.string();
  EXPECT_EQ(run(variables, kLogin).status, 200);
  EXPECT_TRUE(fs::is_regular_file(state / "Tessaro.guard"));
  EXPECT_TRUE(fs::is_regular_file(state / kSessionKeyFile));
  EXPECT_TRUE(fs::is_regular_file(logs / "Tessaro.log"));
  for (const char* name : {"Tessaro.guard", kSessionKeyFile, "Tessaro.log"})
    EXPECT_FALSE(fs::exists(scripts_ / name)) << name;
}

// DATEN unset, missing, or a folder without the office's tables: the login answers the error
// without the data folder's path (or any other); the error log has the details.
TEST_F(LoginSecurityTest, AMissingDataFolderShowsNoPath) {
  fs::create_directories(office_.root() / "leer");
  struct Case {
    const char* what;
    std::function<void()> set;
  };
  const Case kCases[] = {
      {"DATEN unset", [&] { std::ofstream(office_.settings()) << "[Tessaro]\nMakerUrl=https://maker.example/\n"; }},
      {"DATEN without the tables", [&] { office_.set_data_folder((office_.root() / "leer").string() + "/"); }},
      {"DATEN missing", [&] { office_.set_data_folder((office_.root() / "fehlt").string() + "/"); }},
  };
  for (const Case& c : kCases) {
    c.set();
    const tessaro_test::ProgramRun result = run_raw(environment("/tessaro", kLogin), kLogin);
    const CgiAnswer answer = tessaro_test::parse_cgi_answer(result.output);
    EXPECT_EQ(answer.status, 500) << c.what;
    for (const std::string& path : {office_.root().string(), std::string("daten"), std::string("/bin/")})
      EXPECT_EQ(result.output.find(path), std::string::npos) << c.what << ": " << result.output;
    EXPECT_NE(answer.content.find("Mitarb.db"), std::string::npos) << c.what;
    EXPECT_NE(result.errors.find("Mitarb.db"), std::string::npos) << c.what << result.errors;
  }
}

// A small file system of its own, full: the guard made before the disk filled keeps counting
// (its space was taken when it was made); one that must be made on the full disk refuses.
class FullDiskTest : public LoginSecurityTest {
 protected:
  void SetUp() override {
    LoginSecurityTest::SetUp();
    if (IsSkipped()) return;
    disk_ = office_.root() / "state";
    fs::create_directories(disk_);
    if (::mount("tessaro-test", disk_.c_str(), "tmpfs", 0, "size=2m,mode=0755") != 0)
      GTEST_SKIP() << "cannot mount a small file system here (" << std::strerror(errno) << ")";
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount2(disk_.c_str(), MNT_DETACH);
  }
  CgiAnswer login(std::string_view body) {
    auto variables = environment("/tessaro", body);
    variables["TESSARO_STATE"] = disk_.string();
    return run(variables, body);
  }
  void fill_disk() {
    std::ofstream filler(disk_ / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size()) && filler.flush()) {
    }
  }
  fs::path disk_;
  bool mounted_ = false;
  std::uintmax_t guard_size_ = 0;
};

TEST_F(FullDiskTest, TheGuardOnAFullDiskRefusesRatherThanAdmits) {
  EXPECT_EQ(login(kLogin).status, 200);  // key and guard made
  guard_size_ = fs::file_size(disk_ / "Tessaro.guard");
  fill_disk();
  for (int i = 0; i < 5; ++i)
    EXPECT_NE(login("Benutzer=meier&Password=x").content.find(kWrongLogin), std::string::npos);
  // Counted on the full disk: the sixth attempt is refused, the right password too.
  EXPECT_NE(login(kLogin).content.find(kWrongLogin), std::string::npos);
  EXPECT_NE(log().find(" GESPERRT "), std::string::npos);

  // A guard file that has to be made on the full disk cannot take its space: every attempt is
  // refused.
  // A guard file whose space was never taken (copied, or left by an older version with the
  // header of this one): every failed write is noticed, and the attempt refused.
  const std::string header = read_file(disk_ / "Tessaro.guard").substr(0, 128);
  fs::remove(disk_ / "Tessaro.guard");
  {
    std::ofstream sparse(disk_ / "Tessaro.guard", std::ios::binary);
    sparse << header;
  }
  fs::permissions(disk_ / "Tessaro.guard", fs::perms::owner_read | fs::perms::owner_write);
  fill_disk();
  fs::resize_file(disk_ / "Tessaro.guard", guard_size_);
  for (int i = 0; i < 3; ++i) {
    const CgiAnswer refused = login(kLogin);
    EXPECT_EQ(refused.status, 503) << i;
    EXPECT_NE(refused.content.find(kGuardCannotCount), std::string::npos) << i;
  }

  // A guard file that has to be made on the full disk cannot take its space: refused as well.
  fs::remove(disk_ / "Tessaro.guard");
  fill_disk();
  const CgiAnswer refused = login(kLogin);
  EXPECT_EQ(refused.status, 503);
  EXPECT_NE(refused.content.find(kGuardCannotCount), std::string::npos);
}

}  // namespace
}  // namespace tessaro::agendo::process_test
