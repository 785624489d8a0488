/*
 * Feeds a table of argument lists to parse_command_line and compares the mode and one text of each
 * result. The rows cover accepted forms, misspelt or unknown options, and options with too few or
 * too many arguments.
 */
#include "launcher/command_line.h"

#include <gtest/gtest.h>

namespace launcher {
namespace {

using Mode = CommandLine::Mode;

struct CommandCase {
  QStringList arguments;
  Mode mode;
  // For kPrintSetting the expected setting, for the other modes the expected problem, compared as
  // a whole; "" therefore demands that problem is empty.
  const char* setting_or_problem;
};

const CommandCase kCases[] = {
    {{}, Mode::kWindow, ""},
    {{"--no-tray"}, Mode::kNoTray, ""},
    {{"--help"}, Mode::kHelp, ""},
    {{"-h"}, Mode::kHelp, ""},
    {{"--print-setting", "DATEN"}, Mode::kPrintSetting, "DATEN"},
    // Nothing unknown starts the server.
    {{"--version"}, Mode::kUsageError, "unbekannte Option „--version“"},
    {{"--no-tary"}, Mode::kUsageError, "unbekannte Option „--no-tary“"},
    {{"-x"}, Mode::kUsageError, "unbekannte Option „-x“"},
    {{"no-tray"}, Mode::kUsageError, "unbekannte Option „no-tray“"},
    {{"--print-setting"}, Mode::kUsageError, "--print-setting ohne den Namen eines Werts"},
    {{"--print-setting", ""}, Mode::kUsageError, "--print-setting ohne den Namen eines Werts"},
    {{"--print-setting", "DATEN", "x"}, Mode::kUsageError, "unbekannte Angabe „x“"},
    {{"--no-tray", "--verbose"}, Mode::kUsageError, "unbekannte Angabe „--verbose“"},
    {{"--help", "x"}, Mode::kUsageError, "zu viele Angaben nach --help"},
};

TEST(CommandLine, Cases) {
  for (const CommandCase& c : kCases) {
    // Names the row in a failure, since EXPECT_EQ lets the loop go on.
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const CommandLine command = parse_command_line(c.arguments);
    EXPECT_EQ(command.mode, c.mode);
    const QString detail = c.mode == Mode::kPrintSetting ? command.setting : command.problem;
    EXPECT_EQ(detail.toStdString(), c.setting_or_problem);
  }
}

}  // namespace
}  // namespace launcher
