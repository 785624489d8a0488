/*
 * Calls run_pdxtool in the test process with string streams and checks the exit status and both
 * outputs. Wrong command lines come first, then the PdxtoolDemo tests, which share one small demo
 * office written before the first of them, and last a test that writes a grown office of its own.
 * Tests that need a damaged or incomplete table work on copies in subfolders, because the others
 * rely on the shared tables staying whole. Messages are compared word for word, so a change of
 * wording in the tool needs one here.
 */
#include "tools/pdxtool/pdxtool_cli.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/datetime.h"
#include "common/files.h"
#include "tests/support/temporary_folder.h"

namespace tessaro::tools {
namespace {

struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

// Takes the arguments as a vector so that tests can pass a braced list, which run_pdxtool's span
// would not accept directly.
ToolRun pdxtool(std::vector<std::string> args) {
  std::ostringstream out, err;
  const int status = run_pdxtool(args, out, err);
  return {status, out.str(), err.str()};
}

// Each case must fail in parse: status 2, the message and the usage on err, and nothing on out, so
// that redirected output stays empty. The files named in the cases need not exist, as parse opens
// none.
TEST(PdxtoolCommandLine, WrongCommandLinesShowTheUsage) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Both spellings of an option appear, "--year=26" and "--factor 0", as do the values just
  // outside the allowed range, 0 and 401. The limit 400 is a literal here, so a new
  // demo::kMaxDemoFactor shows up as a failure.
  const Case kCases[] = {
      {{}, "no command"},
      {{"frobnicate", "x.db"}, "unknown command 'frobnicate'"},
      {{"dump"}, "missing file"},
      {{"dump", "a.db", "b.db"}, "more than one file"},
      {{"check", ""}, "empty file name"},
      {{"dump", "a.db", "--password"}, "--password needs a value"},
      {{"info", "a.db", "--scale", "small"}, "unknown option --scale for info"},
      {{"demo", "dir", "--password", "x"}, "unknown option --password for demo"},
      {{"demo", "dir", "--scale", "huge"}, "--scale is small or large, not 'huge'"},
      {{"demo", "dir", "--year=26"}, "--year needs four digits, not '26'"},
      {{"demo", "dir", "--factor", "0"}, "--factor is a whole number from 1 to 400, not '0'"},
      {{"demo", "dir", "--factor=401"}, "--factor is a whole number from 1 to 400, not '401'"},
      {{"demo", "dir", "--factor", "2x"}, "--factor is a whole number from 1 to 400, not '2x'"},
      {{"demo", "dir", "--factor", "4", "--scale", "large"},
       "--factor grows the small office; it does not go with --scale large"},
      {{"dump", "a.db", "--factor", "2"}, "unknown option --factor for dump"},
      {{"demo", "--year", "2026"}, "missing folder"},
  };
  for (const Case& c : kCases) {
    const ToolRun run = pdxtool(c.args);
    EXPECT_EQ(run.status, kExitUsage) << c.message;
    // The prefix before and the newline after the message make this a match of the whole line; a
    // longer message that merely begins the same way would fail.
    EXPECT_NE(run.err.find(std::string("pdxtool: ") + c.message + "\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("usage: pdxtool info FILE"), std::string::npos);
    EXPECT_EQ(run.out, "");
  }
  const ToolRun help = pdxtool({"--help"});
  EXPECT_EQ(help.status, kExitOk);
  EXPECT_NE(help.out.find("pdxtool demo DIR [--scale small|large | --factor N] [--year YYYY]"), std::string::npos);
  // How a dump tells NULL from empty text, and what check and repair do.
  for (const char* text : {"pdxtool repair FILE [--password P]...", "NULL is an empty field",
                           "Paradox keeps no empty\n        text apart from NULL", "written \"\"",
                           "NAME.backup-DATE-TIME", "docs/table-repair.md"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text << "\n" << help.out;
  }
}

TEST(PdxtoolCommandLine, UnreadableTableFailsWithTheErrorClass) {
  // For info and dump the failure is an exception, which run_pdxtool prints with its class name on
  // err.
  for (const char* command : {"info", "dump"}) {
    const ToolRun run = pdxtool({command, "/nonexistent/folder/Mitarb.db"});
    EXPECT_EQ(run.status, kExitFailed) << command;
    EXPECT_NE(run.err.find("pdxtool: EDatabaseError: "), std::string::npos) << run.err;
  }
  // check differs: it puts the unreadable table into its report, so the text is expected on out.
  const ToolRun check = pdxtool({"check", "/nonexistent/folder/Mitarb.db"});
  EXPECT_EQ(check.status, kExitFailed);
  EXPECT_NE(check.out, "");
}

// Writing the office once for the whole suite saves doing it for each test. The members are static
// for that reason, and pointers because they are created in SetUpTestSuite and not at program
// start.
class PdxtoolDemo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    temporary_ = new tessaro_test::TemporaryFolder("pdxtool-demo-office");
    dir_ = new std::filesystem::path(temporary_->path() / "office");
    // Needs dir_ to be set already. The result is kept rather than asserted here; each test checks
    // demo_->status itself and shows demo_->err if the office could not be written.
    demo_ = new ToolRun(pdxtool({"demo", dir_->string(), "--scale", "small"}));
  }
  static void TearDownTestSuite() {
    delete dir_;
    delete demo_;
    delete temporary_;
  }
  // The shared office is written without --year, and its year folder is expected to bear the
  // current year.
  static std::string year() { return std::to_string(civil_date(current_date_time()).year); }
  static inline tessaro_test::TemporaryFolder* temporary_ = nullptr;
  static inline std::filesystem::path* dir_ = nullptr;
  static inline ToolRun* demo_ = nullptr;
};

TEST_F(PdxtoolDemo, WritesTheOfficeAsParadoxTablesThatCheckClean) {
  // ASSERT ends the test at once, as without the office each later expectation would fail for the
  // same reason.
  ASSERT_EQ(demo_->status, kExitOk) << demo_->err;
  EXPECT_NE(demo_->out.find("log in as DEMO / GAST"), std::string::npos);
  const std::string data = dir_->string() + "/";
  const std::vector<std::string> files = {"Mitarb.db",  "Adressen.db",           "Termin.db",          "post.db",
                                          "Webline.db", year() + "/vertrags.db", year() + "/gesell.db"};
  for (const std::string& file : files) {
    const ToolRun check = pdxtool({"check", data + file});
    EXPECT_EQ(check.status, kExitOk) << file << "\n" << check.out << check.err;
  }
  // The module's year search ("DATEN" + year + "\vertrags.db") finds this year's folder.
  EXPECT_TRUE(resolve_nocase(data + year() + "\\VERTRAGS.DB").has_value());
  // The distance from a directory iterator to a default one, which is the end, counts the entries:
  // one file for each of the small office's 300 documents.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(*dir_ / "post"), std::filesystem::directory_iterator()),
            300);
}

// The office's check: every table of the demo office, in the data folder and its year folder,
// whole and with every field the web module reads; a folder without the tables names each missing.
TEST_F(PdxtoolDemo, OfficeCheckFindsEveryTableWholeWithItsFields) {
  ASSERT_EQ(demo_->status, kExitOk) << demo_->err;
  const ToolRun office = pdxtool({"check", "--office", dir_->string()});
  EXPECT_EQ(office.status, kExitOk) << office.out << office.err;
  for (const std::string& table :
       std::vector<std::string>{"Mitarb.db", "Webline.db", year() + "/vertrags.db", year() + "/gesell.db"})
    EXPECT_NE(office.out.find(table + ": consistent, every field the web module reads is there"), std::string::npos)
        << office.out;
  // An empty folder shows both ways a table can be absent: Mitarb.db is missing from the data
  // folder, while for vertrags.db there is not even a year folder to look in.
  const tessaro_test::TemporaryFolder empty("pdxtool-no-office");
  const ToolRun none = pdxtool({"check", "--office", empty.path().string()});
  EXPECT_EQ(none.status, kExitFailed);
  EXPECT_NE(none.out.find("Mitarb.db: missing; the web module cannot work without it"), std::string::npos) << none.out;
  EXPECT_NE(none.out.find("vertrags.db: no year folder"), std::string::npos) << none.out;
}

TEST_F(PdxtoolDemo, DumpAndInfoReadTheDemoTables) {
  ASSERT_EQ(demo_->status, kExitOk) << demo_->err;
  // The upper-case name is deliberate: it must be found as Mitarb.db through resolve_nocase.
  const ToolRun dump = pdxtool({"dump", dir_->string() + "/MITARB.DB"});
  ASSERT_EQ(dump.status, kExitOk) << dump.err;
  // The inner find gives the end of the line of field names, the outer one the end of the first
  // record; adding 1 turns that position into a length that includes the newline. What is compared
  // is thus exactly the first two lines.
  EXPECT_EQ(dump.out.substr(0, dump.out.find('\n', dump.out.find('\n') + 1) + 1),
            "Nummer,Name,Pass,Prio,KundeVon,KundeBis\n1,DEMO,GAST,3,1,99999\n");
  const ToolRun info = pdxtool({"info", dir_->string() + "/Adressen.db"});
  ASSERT_EQ(info.status, kExitOk) << info.err;
  EXPECT_NE(info.out.find("IKundenNr"), std::string::npos) << info.out;
}

TEST_F(PdxtoolDemo, RepairLeavesAWholeTableAlone) {
  ASSERT_EQ(demo_->status, kExitOk) << demo_->err;
  // Counts the entries directly in the data folder, where a backup folder for Mitarb.db would
  // appear. Folders added by other tests do not disturb it, since both counts are taken within
  // this test.
  const auto count = [&] {
    return std::distance(std::filesystem::directory_iterator(*dir_), std::filesystem::directory_iterator());
  };
  const auto files = count();
  const ToolRun repair = pdxtool({"repair", dir_->string() + "/Mitarb.db"});
  EXPECT_EQ(repair.status, kExitOk) << repair.err;
  // Compared as a whole, so an extra line about something set right would fail as well.
  EXPECT_EQ(repair.out, dir_->string() + "/Mitarb.db: consistent, nothing to repair\n");
  EXPECT_EQ(count(), files) << "no backup folder for a whole table";
}

TEST_F(PdxtoolDemo, CheckReportsABrokenTable) {
  ASSERT_EQ(demo_->status, kExitOk) << demo_->err;
  // The damage is done to a copy in a folder of its own, which leaves the shared Termin.db whole
  // for the other tests.
  const std::filesystem::path broken = *dir_ / "broken";
  std::filesystem::create_directories(broken);
  for (const char* name : {"Termin.db", "Termin.px"}) {
    // The source is looked up without regard to case, while the copy gets the spelling in the
    // list, so the paths used below are certain.
    if (auto found = resolve_nocase(dir_->string() + "/" + name))
      std::filesystem::copy_file(*found, broken / name, std::filesystem::copy_options::overwrite_existing);
  }
  const auto table = broken / "Termin.db";
  // Cuts at the end, so the header at the front of the file stays readable and check can still
  // count records and give advice.
  std::filesystem::resize_file(table, std::filesystem::file_size(table) - 1000);  // a lost tail
  const ToolRun check = pdxtool({"check", table.string()});
  EXPECT_EQ(check.status, kExitFailed);
  // The fault in words, what can still be read, and what to do.
  EXPECT_NE(check.out.find("the file ends inside its records (the file was cut short)"), std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("\nReadable: "), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("cut off by the end of the file"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find(
                "\nWhat to do: Stop the web server and the desktop application, then run pdxtool repair Termin.db"),
            std::string::npos)
      << check.out;
}

// A table whose .MB is missing: the other columns are dumped, the memo cells stay empty, and a
// warning says why.
TEST_F(PdxtoolDemo, DumpWithoutTheBlobFileLeavesMemosEmptyAndWarns) {
  ASSERT_EQ(demo_->status, kExitOk) << demo_->err;
  // Again a copy, because this test deletes the memo file.
  const std::filesystem::path copy = *dir_ / "without-mb";
  std::filesystem::create_directories(copy);
  for (const char* name : {"Adressen.db", "Adressen.px", "Adressen.mb"}) {
    if (auto found = resolve_nocase(dir_->string() + "/" + name))
      std::filesystem::copy_file(*found, copy / name, std::filesystem::copy_options::overwrite_existing);
  }
  // The dump with the .MB in place is the reference for the comparison and must be taken before
  // the file is removed.
  const ToolRun whole = pdxtool({"dump", (copy / "Adressen.db").string()});
  ASSERT_EQ(whole.status, kExitOk) << whole.err;
  std::filesystem::remove(copy / "Adressen.mb");
  const ToolRun partial = pdxtool({"dump", (copy / "Adressen.db").string()});
  // A missing memo file is a warning on err and not a failure: the status stays 0.
  ASSERT_EQ(partial.status, kExitOk) << partial.err;
  EXPECT_NE(partial.err.find("the .MB file is missing"), std::string::npos) << partial.err;
  // Same rows, same columns up to the memo (the last column), which is empty where the whole
  // dump had a long memo.
  const auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    // Expects text that ends in a newline, as a dump does. For "a\nb\n" the pieces start at 0 and
    // 2, then at becomes 4, the size of the text, and the loop ends.
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      out.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return out;
  };
  const auto with = lines(whole.out);
  const auto without = lines(partial.out);
  // Has to hold before the loop, which uses one index for both lists.
  ASSERT_EQ(with.size(), without.size());
  int emptied = 0;
  for (std::size_t i = 0; i < with.size(); ++i) {
    if (with[i] == without[i]) continue;
    ++emptied;
    // The memo is the last column, so a row that lost it ends in the comma before it.
    EXPECT_EQ(without[i].back(), ',') << without[i];
    // rfind with position 0 tests for a prefix: "7,Abel,long text" must begin with "7,Abel,". A
    // change in any earlier column would break that.
    EXPECT_EQ(with[i].rfind(without[i], 0), 0u) << with[i];
  }
  // Without this the test would also pass if no row had a memo and both dumps were equal.
  EXPECT_GT(emptied, 0);
  // info has to work without the .MB too; the character set and language driver it prints here
  // come from the table itself.
  const ToolRun info = pdxtool({"info", (copy / "Adressen.db").string()});
  EXPECT_NE(info.out.find("Character set: code page 1252 (from the header)"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Language driver: DBWINUS0"), std::string::npos) << info.out;
}

// The grown office on disk: twice the small office's rows in its tables, one file per document.
TEST(PdxtoolDemoFactor, WritesFactorTimesTheSmallOffice) {
  // Uses a folder of its own, as the office differs from the one PdxtoolDemo shares.
  const tessaro_test::TemporaryFolder temporary("pdxtool-demo-factor");
  const auto dir = temporary.path() / "office";
  const ToolRun demo = pdxtool({"demo", dir.string(), "--factor", "2"});
  ASSERT_EQ(demo.status, kExitOk) << demo.err;
  struct Case {
    const char* table;
    std::size_t rows;
  };
  // The row counts are those expected for factor 2, so a change in the size of the small office
  // has to be doubled here.
  const Case kCases[] = {{"Adressen.db", 400}, {"Termin.db", 2000}, {"Mitarb.db", 10}};
  for (const Case& c : kCases) {
    const ToolRun dump = pdxtool({"dump", (dir / c.table).string()});
    ASSERT_EQ(dump.status, kExitOk) << c.table << dump.err;
    // The line of field names accounts for the + 1: 400 addresses give 401 newlines.
    EXPECT_EQ(static_cast<std::size_t>(std::count(dump.out.begin(), dump.out.end(), '\n')), c.rows + 1) << c.table;
  }
  // The count in the tool's report is checked as well, since run_demo takes it from memory and the
  // dump above reads the file.
  EXPECT_NE(demo.out.find("Adressen.db   400 addresses"), std::string::npos) << demo.out;
  // Twice the 300 files that the small office has in its post folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "post"), std::filesystem::directory_iterator()),
            600);
}

}  // namespace
}  // namespace tessaro::tools
