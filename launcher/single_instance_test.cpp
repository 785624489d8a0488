#include "launcher/single_instance.h"

#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "launcher/test_support.h"

namespace launcher {
namespace {

TEST(SingleInstance, SecondHolderFailsUntilTheFirstEnds) {
  QTemporaryDir folder;
  {
    const SingleInstance first(folder.path());
    ASSERT_TRUE(first.acquired());
    const SingleInstance second(folder.path());
    EXPECT_FALSE(second.acquired());
  }
  const SingleInstance again(folder.path());
  EXPECT_TRUE(again.acquired());
}

TEST(SingleInstance, LockOfAProcessThatIsGoneIsFree) {
  QTemporaryDir folder;
  // The lock file's contents: pid, application name, host name. 4194303 is the highest pid the
  // kernel can hand out, in practice never in use.
  testing::write_file(folder.filePath("ITessaro.lock"),
                      "4194303\nlauncher\n" + QSysInfo::machineHostName().toUtf8() + "\n");
  const SingleInstance instance(folder.path());
  EXPECT_TRUE(instance.acquired());
}

TEST(SingleInstance, MakesItsFolder) {
  QTemporaryDir folder;
  const SingleInstance instance(folder.filePath("Morvik"));
  EXPECT_TRUE(instance.acquired());
}

TEST(LockFolder, RuntimeFolderFirstThenConfigFolder) {
  QTemporaryDir runtime;
  {
    testing::ScopedEnvironment env("XDG_RUNTIME_DIR", runtime.path());
    EXPECT_EQ(lock_folder(), runtime.path());
  }
  testing::ScopedEnvironment env("XDG_RUNTIME_DIR", std::nullopt);
  testing::ScopedEnvironment config("XDG_CONFIG_HOME", "/home/anna/.cfg");
  EXPECT_EQ(lock_folder(), QString("/home/anna/.cfg/Morvik"));
}

TEST(StartPageUrl, AddressAndPort) {
  EXPECT_EQ(start_page_url("127.0.0.1", 8080), QString("http://127.0.0.1:8080/index.htm"));
  EXPECT_EQ(start_page_url("10.0.0.7", 80), QString("http://10.0.0.7:80/index.htm"));
  EXPECT_EQ(start_page_url("::1", 8080), QString("http://[::1]:8080/index.htm"));
}

TEST(SingleInstance, UnwritableFolderIsAnErrorNotAnotherInstance) {
  // A folder below a plain file: not even root can make it.
  QTemporaryDir parent;
  testing::write_file(parent.filePath("file"), "x");
  const SingleInstance instance(parent.filePath("file/locks"));
  EXPECT_FALSE(instance.acquired());
  EXPECT_TRUE(instance.error().contains("cannot make the lock file")) << instance.error().toStdString();
}

}  // namespace
}  // namespace launcher
