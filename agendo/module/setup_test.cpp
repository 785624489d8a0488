// The module's set-up: folders, year folder, session and start values; the test clock hook.
#include <gtest/gtest.h>

#include "agendo/module/module_test_support.h"
#include "common/errors.h"
#include "agendo/module/request_clock.h"

namespace tessaro::agendo::test {
namespace {

// The module works out its folders while it is constructed, so a test changes options() and the
// files on disk first and builds the module afterwards.
class SetupTest : public ::testing::Test, public ModuleTest {
 protected:
  // The data folder is the work folder itself (year folders are looked for on disk).
  std::string data() const { return work().string() + "/"; }
  // Builds a new module on each call, so that changes since the last call take effect. The folders
  // are returned as a copy because the module ends with the function.
  Folders folders_after_set_up() {
    TCustomerInfoModule module(tables().storage(), options());
    return module.folders();
  }
};

TEST_F(SetupTest, FoldersFromTheSettings) {
  options().settings.DataFolder = data();
  // An empty file is enough: the year folder is recognised by the presence of vertrags.db, not by
  // its content.
  write("2026/vertrags.db", "");
  const Folders folders = folders_after_set_up();
  EXPECT_EQ(folders.DataFolder, data());
  EXPECT_EQ(folders.TableFolder, data());
  EXPECT_EQ(folders.YearFolder, data() + "2026\\");

  // Table1 and Table4 belong to the data folder, Table5 and Table6 to the year folder. The
  // backslash after the year is expected even though the data folder ends in a slash.
  TCustomerInfoModule module(tables().storage(), options());
  EXPECT_EQ(module.tables().Table1.database_name(), data());
  EXPECT_EQ(module.tables().Table4.database_name(), data());
  EXPECT_EQ(module.tables().Table5.database_name(), data() + "2026\\");
  EXPECT_EQ(module.tables().Table6.database_name(), data() + "2026\\");
  EXPECT_EQ(module.session().network_folder(), data());
}

TEST_F(SetupTest, YearFolderChoice) {
  struct Case {
    std::vector<std::string> files;  // relative to the work folder
    std::string daten;               // relative to the work folder
    DateTime now;
    std::string year_folder;  // relative to the work folder
  };
  // With the clock in 2026, the folder of 2027 wins over that of 2026, and 2000 is the answer when
  // no year matches. The result need not exist on disk: the empty case still gives 2000, and the
  // 1998 case gives 1999 although only 1998 was written.
  const Case kCases[] = {
      {{"2026/vertrags.db"}, "/", at(2026, 12, 14), "/2026\\"},
      {{"2026/vertrags.db", "2027/vertrags.db"}, "/", at(2026, 12, 14), "/2027\\"},
      {{"2028/vertrags.db", "2026/vertrags.db"}, "/", at(2026, 12, 14), "/2026\\"},  // not beyond next year
      {{"2026/VERTRAGS.DB"}, "/", at(2026, 12, 14), "/2026\\"},
      {{"2026/gesell.db"}, "/", at(2026, 12, 14), "/2000\\"},
      {{"2000/vertrags.db"}, "/", at(2026, 1, 1), "/2000\\"},
      {{}, "/", at(2026, 12, 14), "/2000\\"},
      // No separator at the end: the year is glued to the last name.
      {{"Daten2026/vertrags.db", "Daten/2027/vertrags.db"}, "/Daten", at(2026, 12, 14), "/Daten2026\\"},
      // Before 2000 only the year after the clock's is tried.
      {{"1998/vertrags.db"}, "/", at(1998, 6, 1), "/1999\\"},
  };
  for (const Case& c : kCases) {
    // Empties the work folder, since a 2027 folder left over from one case would win in the cases
    // after it.
    std::filesystem::remove_all(work());
    std::filesystem::create_directories(work());
    for (const std::string& file : c.files) write(file, "");
    // Plain concatenation: "/" gives a data folder with a separator at its end, "/Daten" one
    // without, which turns into "/Daten2026\\" and leaves Daten/2027 unfound.
    options().settings.DataFolder = work().string() + c.daten;
    options().now = c.now;
    EXPECT_EQ(folders_after_set_up().YearFolder, work().string() + c.year_folder) << c.year_folder;
  }
}

TEST_F(SetupTest, DefaultsWithoutDataFolderSetting) {
  // Takes the setting away altogether, which is not the same as setting it to an empty text. The
  // data folder then has a fixed default, while the table folder stays empty and the year folder
  // has no path before it.
  options().settings.DataFolder.reset();
  const Folders folders = folders_after_set_up();
  EXPECT_EQ(folders.DataFolder, "/opt/tessaro/scripts/daten");
  EXPECT_EQ(folders.TableFolder, "");
  EXPECT_EQ(folders.YearFolder, "2000\\");
  // Year folders are then relative to the current folder.
  write("2027/vertrags.db", "");
  // Holds only while the work folder, where write puts its files, is also the current folder of
  // the process.
  EXPECT_EQ(folders_after_set_up().YearFolder, "2027\\");
}

TEST_F(SetupTest, StartValuesOfTheRequestState) {
  TCustomerInfoModule module(tables().storage(), options());
  const RequestState& state = module.state();
  EXPECT_EQ(state.RangeBegin, at(2026, 12, 14));
  // Dates count in days, so the difference is the length of the range: 14 December 2026 to 13
  // January 2027.
  EXPECT_EQ(state.RangeEnd.days - state.RangeBegin.days, 30.0);
  EXPECT_FALSE(has_time_of_day(state.RangeEnd));
  EXPECT_EQ(state.SelectedFrom, 0);
  EXPECT_EQ(state.SelectedTo, 99999);
  EXPECT_EQ(state.CustomerFrom, 0);
  EXPECT_EQ(state.CustomerTo, 99999);
  EXPECT_EQ(state.CurrentLftNr, 0);
  EXPECT_FALSE(state.LoggedIn);
  EXPECT_EQ(state.UserName, "");
  // The template is looked up when the module is built. The file written next therefore needs a
  // second module to be noticed. Other tests write the same template as login.htm, so the capitals
  // here also check that case does not matter.
  EXPECT_FALSE(module.Root.template_file());
  write("formulare/LOGIN.htm", "x");
  TCustomerInfoModule with_file(tables().storage(), options());
  EXPECT_TRUE(with_file.Root.template_file());
}

// Two forms are accepted: a date alone, meaning midnight, or a date, one space and a time with
// seconds. Hour 24, a "T" between the parts and a time without seconds each give no value.
TEST(RequestClock, ParsesTheTestHooksMoment) {
  EXPECT_EQ(parse_clock_setting("2026-12-14 10:00:00"), at(2026, 12, 14, 10, 0));
  EXPECT_EQ(parse_clock_setting("2026-12-14"), at(2026, 12, 14));
  for (const char* bad :
       {"", "2026-13-01", "2026-12-14 24:00:00", "14.12.2026", "2026-12-14T10:00:00", "2026-12-14 10:00"})
    EXPECT_FALSE(parse_clock_setting(bad)) << bad;
}

TEST(RequestClock, HonouredOnlyWhenSwitchedOn) {
  ::setenv("TESSARO_NOW", "1999-01-02 03:04:05", 1);
  ::unsetenv("TESSARO_TEST_CLOCK");
  // TESSARO_NOW is set but the switch is not, so the real clock must answer, and that lies well
  // after 1999.
  EXPECT_GT(request_clock().days, at(2020, 1, 1).days);
  ::setenv("TESSARO_TEST_CLOCK", "1", 1);
  EXPECT_EQ(request_clock(), *parse_clock_setting("1999-01-02 03:04:05"));
  ::setenv("TESSARO_NOW", "kaputt", 1);
  // A moment that can't be read raises an error instead of quietly falling back to the real time.
  // Both variables are removed afterwards because the environment is shared by all tests in the
  // process.
  EXPECT_THROW(request_clock(), Error);
  ::unsetenv("TESSARO_NOW");
  ::unsetenv("TESSARO_TEST_CLOCK");
}

}  // namespace
}  // namespace tessaro::agendo::test
