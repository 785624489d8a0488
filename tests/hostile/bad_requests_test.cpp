// Hostile requests sent to the real agendo as the web server sends them (CGI variables, a body on
// standard input), against a demo office: each gets a clear answer (a status line and a page or
// the error answer), the program never crashes, never hangs and never reports a sanitizer error,
// and nothing already stored changes.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/cgi_run.h"
#include "tests/support/office.h"
#include "tests/support/program_run.h"

namespace tessaro_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The demo user's credentials, already form-encoded and without a trailing "&"; login() adds the
// separator.
constexpr std::string_view kLogin = "Benutzer=DEMO&Password=GAST";

// Puts the credentials in front of a request's own fields. The rest is copied as it stands, so
// callers must percent-encode it themselves; that is what lets a row send a broken escape such as
// "Termine%".
std::string login(std::string_view rest) { return std::string(kLogin) + "&" + std::string(rest); }

// What is done to the office before the request.
enum class Damage { None, RemoveTable, TruncateTable, LockTable, NoDataFolder };

// One row of the table below, filled by position: the order of the members is the order in each
// initializer, and the defaulted ones at the end let a row stop after its statuses. A row that
// needs only a later member must still spell out those before it, as the CONTENT_LENGTH rows do.
struct Case {
  std::string name;
  std::string path;
  std::string body;
  std::vector<int> statuses;  // the answers that count as clear for this request
  std::string content = {};   // a text the answer holds ("" = anything)
  Damage damage = Damage::None;
  std::string table = {};                             // the table damaged (relative to the data folder)
  std::map<std::string, std::string> variables = {};  // CGI variables changed or added
};

// Builds the rows for an office of the given year. They run in this order against one shared
// office, so a row must leave the stored records as they were: its save has to be refused, or
// answered without altering a dump.
std::vector<Case> hostile_cases(int year) {
  // Contract tables lie in a subfolder named after the year, so for 2026 this is
  // "2026/vertrags.db".
  const std::string contracts = std::to_string(year) + "/vertrags.db";
  // One character past the limit, the smallest text that must be refused. The expected answers
  // quote the lengths 121 and 81, so change these together with them.
  const std::string too_long_text(121, 'x');   // Termin holds 120 characters
  const std::string too_long_object(81, 'o');  // Objekt holds 80
  // The value alone is one byte over 1 MiB; with the 9 bytes of "Benutzer=" the body has 1048586
  // bytes.
  const std::string oversize = "Benutzer=" + std::string(1024 * 1024 + 1, 'a');
  std::string nul_body = login("Anfrage=Termine");
  // Index 10 is the "E" of DEMO, as "Benutzer=" fills 0 to 8. Overwriting in place keeps the
  // string's length, so the bytes after the NUL are still part of the body.
  nul_body[10] = '\0';
  // A contract reloaded with its stored flags (contract 2 of address 1 is active, no other flag).
  const std::string reload = login("Anfrage=Vertrag+laden&LftNr=1&VertNr=2&Aktiv=True&Objekt=");
  // The numbers past 32 and 64 bits are chosen to look harmless once cut down: 4294967297 is 2^32
  // + 1 and would become address 1, 4294967298 would become contract 2, and 18446744073709551617
  // is 2^64 + 1 and would become document 1.
  return {
      {"body over 1 MiB", "/tessaro", oversize, {413}},
      {"body shorter than its length",
       "/tessaro",
       "Benutzer=DEMO",
       {200, 400},
       "",
       Damage::None,
       "",
       {{"CONTENT_LENGTH", "5000"}}},
      {"length that is no number",
       "/tessaro",
       login("Anfrage=Termine"),
       {400},
       "",
       Damage::None,
       "",
       {{"CONTENT_LENGTH", "12abc"}}},
      {"negative length",
       "/tessaro",
       login("Anfrage=Termine"),
       {400},
       "",
       Damage::None,
       "",
       {{"CONTENT_LENGTH", "-1"}}},
      {"length past 64 bits",
       "/tessaro",
       login("Anfrage=Termine"),
       {400, 413},
       "",
       Damage::None,
       "",
       {{"CONTENT_LENGTH", "99999999999999999999999"}}},
      {"percent at the end", "/tessaro", login("Anfrage=Termine%"), {400}},
      {"percent with no hex digits", "/tessaro", "Benutzer=DE%G0MO&Password=GAST", {400}},
      {"percent-encoded NUL in the user name",
       "/tessaro",
       "Benutzer=DE%00MO&Password=GAST&Anfrage=Termine",
       {200},
       "nicht korrekt"},
      {"raw NUL in the body", "/tessaro", nul_body, {200, 400}},
      {"bytes that are no UTF-8", "/tessaro", "Benutzer=%FF%FE%C3&Password=GAST&Anfrage=Termine", {200, 400}},
      {"address number past 32 bits", "/tessaro", login("Anfrage=Kunden&LftNr=4294967297"), {500}, "EConvertError"},
      {"address number past 64 bits",
       "/tessaro",
       login("Anfrage=Kunden&LftNr=99999999999999999999"),
       {500},
       "EConvertError"},
      {"negative address number", "/tessaro", login("Anfrage=Dokumente&LftNr=-1"), {200}},
      {"smallest 32-bit address number", "/tessaro", login("Anfrage=Kunden&AlteLftNr=-2147483648"), {200}},
      {"customer button past 32 bits", "/tessaro", login("Kunde=4294967296"), {200}},
      {"negative customer button", "/tessaro", login("Kunde=-5"), {200}},
      {"document number past 64 bits", "/tessaro", login("LftNr=1&Datei=18446744073709551617"), {500}, "EConvertError"},
      {"negative document number", "/tessaro", login("LftNr=1&Datei=-1"), {200}, "Kann Datei nicht laden!!"},
      {"contract number past 32 bits", "/tessaro", login("Vertrag=4294967298&Anfrage=Termine"), {200}},
      {"range from 29.02.2025", "/tessaro", login("Anfrage=Termine&TerminBeginn=29.02.2025"), {200}},
      {"range to 00.00.0000", "/tessaro", login("Anfrage=Termine&Ende=00.00.0000"), {200}},
      {"deletion on 29.02.2025",
       "/tessaro",
       login("Loeschen=ON&Datum=29.02.2025&Zeit=10:00&LftNr=1"),
       {500},
       "EConvertError"},
      {"deletion on 00.00.0000",
       "/tessaro",
       login("Loeschen=ON&Datum=00.00.0000&Zeit=10:00&LftNr=1"),
       {500},
       "EConvertError"},
      {"deletion at 25:61",
       "/tessaro",
       login("Loeschen=ON&Datum=01.01.2026&Zeit=25:61&LftNr=1"),
       {500},
       "EConvertError"},
      {"appointment on 29.02.2025",
       "/neuertermin",
       login("Anfrage=Speichern&Datum=29.02.2025&Zeit=10:00&KundenNr=1&Termin=x"),
       {422},
       "„Datum“: „29.02.2025“ ist kein gültiges Datum"},
      {"appointment text longer than its field",
       "/neuertermin",
       login("Anfrage=Speichern&Datum=01.03.2025&Zeit=10:00&KundenNr=1&Termin=" + too_long_text),
       {422},
       "ist zu lang: 121 Zeichen"},
      {"appointment with a customer past 32 bits",
       "/neuertermin",
       login("Anfrage=Speichern&Datum=01.03.2025&Zeit=10:00&KundenNr=4294967296&Termin=x"),
       {422},
       "„Adress-Nr.“: „4294967296“ ist zu groß, erlaubt sind höchstens 2147483647."},
      {"contract object longer than its field", "/tessaro", reload + too_long_object, {422}, "ist zu lang: 81 Zeichen"},
      {"user name of 100000 characters",
       "/tessaro",
       "Benutzer=" + std::string(100000, 'D') + "&Password=GAST",
       {200},
       "nicht korrekt"},
      {"name filter of 100000 characters",
       "/tessaro",
       login("Anfrage=Kunden&NameFilter=" + std::string(100000, 'n')),
       {200}},
      {"unknown fields",
       "/tessaro",
       login("Anfrage=Termine&Foo=bar&%3Cscript%3E=1&=empty&novalue"),
       {200},
       "Tessaro Online – Termine"},
      {"repeated user name: the first counts",
       "/tessaro",
       "Benutzer=DEMO&Benutzer=evil&Password=GAST&Anfrage=Termine",
       {200},
       "Tessaro Online – Termine"},
      {"repeated command: the first counts",
       "/tessaro",
       login("Anfrage=Abmelden&Anfrage=Termine"),
       {200},
       "Tessaro Online – Anmelden"},
      {"path with ..", "/../../../../etc/passwd", login("Anfrage=Termine"), {200}, "Tessaro Online – Termine"},
      {"path with encoded ..", "/dokument/..%2f..%2f..%2fetc%2fpasswd", login("Anfrage=Termine"), {200}},
      {"path of 100000 slashes", std::string(100000, '/'), "", {200}},
      {"no data folder", "/tessaro", login("Anfrage=Termine"), {500}, "", Damage::NoDataFolder},
      {"employee table missing", "/tessaro", login("Anfrage=Termine"), {500}, "", Damage::RemoveTable, "Mitarb.db"},
      {"appointment table missing", "/tessaro", login("Anfrage=Termine"), {500}, "", Damage::RemoveTable, "Termin.db"},
      {"contract table missing",
       "/tessaro",
       login("Anfrage=Vertr%C3%A4ge&LftNr=1"),
       {200},
       "Keine Vertragsdaten vorhanden!!",
       Damage::RemoveTable,
       contracts},
      {"employee table truncated", "/tessaro", login("Anfrage=Termine"), {500}, "", Damage::TruncateTable, "Mitarb.db"},
      {"address table truncated", "/tessaro", login("Anfrage=Kunden"), {500}, "", Damage::TruncateTable, "Adressen.db"},
      {"appointment table truncated",
       "/tessaro",
       login("Anfrage=Termine"),
       {500},
       "",
       Damage::TruncateTable,
       "Termin.db"},
      {"address save into a truncated table",
       "/aendern",
       login("Anfrage=Speichern&LftNr=0&Name=Neu"),
       {503},
       "",
       Damage::TruncateTable,
       "Adressen.db"},
      {"appointment plan of a locked table",
       "/tessaro",
       login("Anfrage=Termine"),
       {500, 503},
       "",
       Damage::LockTable,
       "Termin.db"},
      {"appointment save into a locked table",
       "/neuertermin",
       login("Anfrage=Speichern&Datum=01.03.2025&Zeit=10:00&KundenNr=1&Termin=x"),
       {500, 503},
       "",
       Damage::LockTable,
       "Termin.db"},
      {"address save into a locked table",
       "/aendern",
       login("Anfrage=Speichern&LftNr=0&Name=Neu"),
       {200, 500, 503},
       "",
       Damage::LockTable,
       "Adressen.db"},
  };
}

// The bytes of every file of a data folder but the lock files, by path.
std::map<std::string, std::string> table_files(const fs::path& folder) {
  // Keyed by full path, so comparing two of these maps shows a file added or removed as well as
  // one with other bytes.
  std::map<std::string, std::string> files;
  // Recursive because the contract tables lie one folder deeper, under the year.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Lock files are left out because locking creates them, HeldLock included, without any table
    // having changed.
    if (entry.is_regular_file() && entry.path().extension() != ".lck")
      files[entry.path().string()] = read_file(entry.path());
  }
  return files;
}

// Holds the exclusive lock of a table's own lock file, as a writer of another process does.
class HeldLock {
 public:
  // The suffix is added to the whole file name, so Termin.db is locked through Termin.db.lck.
  // LOCK_NB makes a lock that is already taken a test failure instead of an endless wait.
  explicit HeldLock(const fs::path& db_file) {
    const fs::path lock = db_file.parent_path() / (db_file.filename().string() + ".lck");
    // An flock belongs to the open file, and a child that inherited the descriptor would share the
    // lock. O_CLOEXEC closes it when a program is started, so that program has to compete for the
    // lock like a stranger.
    fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0) ADD_FAILURE() << "cannot lock " << lock;
  }
  // Closing the last descriptor of the open file releases the flock, so no explicit unlock is
  // needed. The lock file itself stays behind.
  ~HeldLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time, by then perhaps one that belongs to
  // another file.
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  int fd_ = -1;
};

// Each round damages the office, runs one request, judges the answer, undoes the damage and only
// then compares the files. The undoing must come before the comparison, or a table still moved
// away or cut short would count as a change.
TEST(BadRequests, EachGetsAClearAnswerAndChangesNothing) {
  Office office("bad-requests");
  const auto pristine = office.dump_all();
  // With no dumps the comparison loop further down would have nothing to compare and would pass
  // unnoticed.
  ASSERT_FALSE(pristine.empty());
  auto pristine_files = table_files(office.data());
  for (const Case& c : hostile_cases(office.year())) {
    SCOPED_TRACE(c.name);
    // For rows that name no table this is just the data folder; it is used only by the damages
    // that need a table.
    const fs::path table = office.data() / c.table;
    std::string damaged_bytes;
    if (c.damage == Damage::RemoveTable) fs::rename(table, table.string() + ".away");
    if (c.damage == Damage::TruncateTable) {
      fs::copy_file(table, table.string() + ".whole", fs::copy_options::overwrite_existing);
      // Half the size plus 7 cuts inside the data and off any even boundary: a file of 8192 bytes
      // ends at 4103.
      fs::resize_file(table, fs::file_size(table) / 2 + 7);
      // Read after the cut, since the damaged state is what the request must leave untouched.
      damaged_bytes = read_file(table);
    }
    if (c.damage == Damage::NoDataFolder) office.set_data_folder("/nonexistent/tessaro/daten/");
    // Optional, so that only the LockTable rows hold a lock, and so that it can be let go before
    // the round ends.
    std::optional<HeldLock> lock;
    if (c.damage == Damage::LockTable) lock.emplace(table);

    auto variables = office.environment(c.path, c.body);
    // Applied last so that a row's value wins over the one derived from the body: CONTENT_LENGTH
    // can claim 5000 while only the 13 bytes of "Benutzer=DEMO" are sent.
    for (const auto& [name, value] : c.variables) variables[name] = value;
    const ProgramRun run = office.run(variables, c.body, 30s);
    // Let go as soon as the program has ended, so that the lock does not reach into the dumps
    // below or the next round.
    lock.reset();

    // These checks are EXPECT and not ASSERT: an ASSERT would leave the test at once, skipping the
    // repair below and the remaining rows.
    EXPECT_FALSE(run.timed_out) << "no answer within 30 s";
    EXPECT_EQ(run.signal, 0) << "ended by signal " << run.signal << "\n" << run.errors.substr(0, 3000);
    EXPECT_EQ(run.exit_code, 0) << run.errors.substr(0, 3000);
    EXPECT_EQ(run.sanitizer_report(), "");
    const CgiAnswer answer = parse_cgi_answer(run.output);
    EXPECT_TRUE(answer.well_formed) << run.output.substr(0, 500);
    EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), answer.status), c.statuses.end())
        << "status " << answer.status << "\n"
        << answer.content.substr(0, 800);
    EXPECT_FALSE(answer.header("Content-Type").empty());
    EXPECT_FALSE(answer.content.empty());
    if (!c.content.empty()) {
      EXPECT_NE(answer.content.find(c.content), std::string::npos) << answer.content.substr(0, 800);
    }
    // The usual start of /etc/passwd, which the rows with ".." in their path ask for.
    EXPECT_EQ(answer.content.find("root:x:0:0"), std::string::npos);

    // Put the damage right again; the damaged table itself must be left as it was found.
    if (c.damage == Damage::RemoveTable) fs::rename(table.string() + ".away", table);
    // The comparison has to come before the rename, which replaces the cut file with the whole
    // copy. EXPECT_TRUE with == keeps a failure from printing the table's raw bytes.
    if (c.damage == Damage::TruncateTable) {
      EXPECT_TRUE(read_file(table) == damaged_bytes) << "the damaged table was written";
      fs::rename(table.string() + ".whole", table);
    }
    if (c.damage == Damage::NoDataFolder) office.set_data_folder(office.data().string() + "/");
    // Unchanged files hold unchanged tables; where a file changed, its tables' dumps must not.
    const auto files = table_files(office.data());
    // Bytes may differ while the records are the same, so differing files are not yet a failure;
    // they only call for the slower dumps.
    if (files != pristine_files) {
      const auto now = office.dump_all();
      for (const auto& [name, dump] : pristine) EXPECT_EQ(now.at(name), dump) << name << " changed";
      // The loop looks up just the tables known at the start; the count also catches one that was
      // added.
      EXPECT_EQ(now.size(), pristine.size());
      // Moves the byte baseline on, so that later rows do not dump again for this same difference.
      // The dumps are still compared with the very first ones.
      pristine_files = files;
    }
  }
}

// A document's kind is part of the headers of its download: a line break in it must not become a
// header line of its own (hostile_office stores one with the kind "x\r\nX:").
TEST(BadRequests, DocumentKindWithALineBreakMakesNoHeader) {
  Office office("hostile-download");
  // The demo tables make way for those of the hostile office, written to the same path, so the
  // office's data folder setting still fits.
  fs::remove_all(office.data());
  const ProgramRun made = run_program({HOSTILE_OFFICE_PROGRAM, office.data().string()}, ".", {}, "", 60s);
  ASSERT_EQ(made.exit_code, 0) << made.errors;
  // 13 is the length of the searched text, quotes and space included, so start is the first
  // character of the password.
  const auto start = made.output.find("\"password\": \"") + 13;
  std::string password;
  // Ends at the first quote without a backslash before it and drops backslashes on the way, so
  // a\"b is read as a"b.
  for (std::size_t i = start; made.output[i] != '"' || made.output[i - 1] == '\\'; ++i)
    if (made.output[i] != '\\') password += made.output[i];
  // The user name decodes to markup, <svg onload=alert()>. The password field stands last so that
  // its escaped bytes can simply be appended.
  std::string body = "Benutzer=%3Csvg+onload%3Dalert%28%29%3E&LftNr=1&Password=";
  // Unsigned, because a negative char would be widened and print as FFFFFFC3 instead of C3.
  // Escaping each byte keeps a "&", "+" or "%" in the password from being read as form syntax.
  for (const unsigned char c : password) {
    // Room for "%", two hex digits and the closing NUL.
    char escaped[4];
    std::snprintf(escaped, sizeof escaped, "%%%02X", c);
    body += escaped;
  }
  for (const char* number : {"1", "2", "3"}) {
    SCOPED_TRACE(number);
    const ProgramRun run = office.post("/tessaro", body + "&Datei=" + number, 30s);
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(run.sanitizer_report(), "");
    const CgiAnswer answer = parse_cgi_answer(run.output);
    EXPECT_TRUE(answer.well_formed) << run.output.substr(0, 400);
    EXPECT_EQ(answer.status, 200) << run.output.substr(0, 400);
    // A line break that got through could show in two ways: as a header of its own named X, or as
    // a CR or LF left inside a value.
    for (const auto& [name, value] : answer.headers) {
      EXPECT_NE(name, "X") << "a header line made from the data";
      EXPECT_EQ(value.find_first_of("\r\n"), std::string::npos) << name;
    }
    // The kinds that could not be part of a file name or a header may be refused as missing.
    const bool sent = answer.content.find("document " + std::string(number)) != std::string::npos;
    const bool refused = answer.content.find("Kann Datei nicht laden!!") != std::string::npos;
    // Document 1 must really be sent; were a refusal allowed for it too, the test could pass
    // without a single download. Only 2 and 3 may be refused.
    EXPECT_TRUE(sent || (refused && std::string(number) != "1")) << run.output.substr(0, 400);
  }
}

}  // namespace
}  // namespace tessaro_test
