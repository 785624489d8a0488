#include "launcher/data_folder_check.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "launcher/test_support.h"

namespace launcher {
namespace {

using testing::write_file;

struct DataCase {
  const char* name;
  std::optional<const char*> data_folder;  // "%o" is the office folder
  const char* problem;                     // "" when the start may go on; else a part of the message
};

// The office folder holds daten/MITARB.DB (upper case, as the office often writes it), leer/ (a
// folder without tables) and scripts/ (the web module's folder).
const DataCase kCases[] = {
    {"the data folder with / at the end", "%o/daten/", ""},
    {"written with backslashes", "%o\\daten\\", ""},
    {"relative to the web module's folder", "../daten/", ""},
    {"not set, no table beside the web module", std::nullopt, "ist kein Datenordner eingetragen (DATEN)"},
    {"a folder that does not exist", "%o/fehlt/", "Den Datenordner DATEN=%o/fehlt/ gibt es nicht"},
    {"a folder without the office's tables", "%o/leer/",
     "Im Datenordner DATEN=%o/leer/ fehlt die Mitarbeitertabelle Mitarb.db"},
    {"without / at the end", "%o/daten", "DATEN=%o/daten muss mit / enden"},
};

TEST(DataFolderProblem, Cases) {
  QTemporaryDir office;
  write_file(office.filePath("daten/MITARB.DB"), "table");
  QDir(office.path()).mkpath("leer");
  QDir(office.path()).mkpath("scripts");
  for (const DataCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::optional<QString> data =
        c.data_folder ? std::optional(QString(*c.data_folder).replace("%o", office.path())) : std::nullopt;
    const QString problem = data_folder_problem(data, office.filePath("scripts"), "/etc/tessaro/Tessaro.conf");
    const QString expected = QString(c.problem).replace("%o", office.path());
    if (expected.isEmpty()) {
      EXPECT_EQ(problem, QString());
    } else {
      EXPECT_TRUE(problem.contains(expected)) << problem.toStdString();
    }
  }
}

TEST(DataFolderProblem, TheTablesBesideTheWebModuleWithoutDaten) {
  QTemporaryDir office;
  write_file(office.filePath("scripts/Mitarb.db"), "table");
  EXPECT_EQ(data_folder_problem(std::nullopt, office.filePath("scripts"), "/t.conf"), QString());
}

}  // namespace
}  // namespace launcher
