#include "launcher/server_folder.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "launcher/test_support.h"

namespace launcher {
namespace {

struct FolderCase {
  const char* name;
  const char* program_path;
  std::vector<const char*> files;    // in the current folder
  std::vector<const char*> folders;  // in the current folder
  ServerFolderChoice expected;
};

const FolderCase kCases[] = {
    {"program path names the folder", "/opt/Brisel/launcher", {}, {}, {"", false}},
    {"folder word in any case, deeper", "/srv/BRISEL/bin/launcher", {}, {"brisel"}, {"", false}},
    {"server program in the current folder", "/opt/office/launcher", {"apache"}, {"brisel"}, {"", false}},
    {"beside the server folder", "/opt/office/launcher", {}, {"brisel"}, {"brisel/", true}},
    {"beside a program named brisel", "/opt/office/launcher", {"brisel"}, {}, {"", false}},
    {"nothing there: still tries the subfolder", "/opt/office/launcher", {}, {}, {"brisel/", true}},
};

TEST(ChooseServerFolder, Cases) {
  for (const FolderCase& c : kCases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir current;
    for (const char* file : c.files) testing::write_file(current.filePath(file), "#!/bin/sh\n");
    for (const char* folder : c.folders) QDir(current.path()).mkpath(folder);
    EXPECT_EQ(choose_server_folder(c.program_path, current.path()), c.expected);
  }
}

TEST(LauncherFolderOf, EndsWithOneSeparator) {
  EXPECT_EQ(launcher_folder_of("/opt/office/launcher"), QString("/opt/office/"));
  EXPECT_EQ(launcher_folder_of("/launcher"), QString("/"));
}

}  // namespace
}  // namespace launcher
