#include "launcher/single_instance.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
    EXPECT_EQ(second.error(), QString());
  }
  const SingleInstance again(folder.path());
  EXPECT_TRUE(again.acquired());
}

TEST(SingleInstance, LockFileOfALauncherThatIsGoneIsFree) {
  QTemporaryDir folder;
  testing::write_file(folder.filePath("ITessaro.lock"), "4194303\nlauncher\n");
  const SingleInstance instance(folder.path());
  EXPECT_TRUE(instance.acquired());
}

// A launcher of a user who may only read the lock file holds it all the same.
TEST(SingleInstance, LockTakenThroughAFileOpenedForReading) {
  QTemporaryDir folder;
  testing::write_file(folder.filePath("ITessaro.lock"), "");
  const int other = ::open(folder.filePath("ITessaro.lock").toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  {
    const SingleInstance second(folder.path());
    EXPECT_FALSE(second.acquired());
    EXPECT_EQ(second.error(), QString());
  }
  ::close(other);
  const SingleInstance free(folder.path());
  EXPECT_TRUE(free.acquired());
}

// Another user's launcher, who may only read the lock file (root runs the check as nobody): it
// sees the lock held, and no error.
TEST(SingleInstance, AUserWhoMayOnlyReadTheLockFileSeesItHeld) {
  QTemporaryDir folder;
  ::chmod(folder.path().toLocal8Bit().constData(), 0755);
  const SingleInstance first(folder.path());
  ASSERT_TRUE(first.acquired());
  ::chmod(folder.filePath("ITessaro.lock").toLocal8Bit().constData(), 0444);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(3);
    const SingleInstance second(folder.path());
    ::_exit(second.acquired() ? 1 : second.error().isEmpty() ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: acquired, 2: an error, 3: no other user";
}

TEST(SingleInstance, MakesItsFolder) {
  QTemporaryDir folder;
  const SingleInstance instance(folder.filePath("brisel/run"));
  EXPECT_TRUE(instance.acquired());
  EXPECT_TRUE(QFileInfo::exists(folder.filePath("brisel/run/ITessaro.lock")));
}

TEST(SingleInstance, UnusableFolderIsAnErrorNotAnotherInstance) {
  // A folder below a plain file: not even root can make it.
  QTemporaryDir parent;
  testing::write_file(parent.filePath("file"), "x");
  const SingleInstance instance(parent.filePath("file/run"));
  EXPECT_FALSE(instance.acquired());
  EXPECT_TRUE(instance.error().contains("kann nicht angelegt werden")) << instance.error().toStdString();
}

// The lock lives with the installation, whatever the user's runtime folder is.
TEST(InstallationLockFolder, TheServerFoldersRunFolder) {
  QTemporaryDir office;
  testing::write_file(office.filePath("brisel/apache"), "#!/bin/sh\n");
  EXPECT_EQ(installation_lock_folder(office.filePath("launcher"), office.path()), office.filePath("brisel/run"));
  EXPECT_EQ(installation_lock_folder(office.filePath("brisel/launcher"), office.filePath("brisel")),
            office.filePath("brisel/run"));
  // Started from another folder: the launcher's own server folder, as its start-up takes it.
  QTemporaryDir elsewhere;
  EXPECT_EQ(installation_lock_folder(office.filePath("launcher"), elsewhere.path()), office.filePath("brisel/run"));
}

TEST(StartPageUrl, AddressAndPort) {
  EXPECT_EQ(start_page_url("127.0.0.1", 8080), QString("http://127.0.0.1:8080/index.htm"));
  EXPECT_EQ(start_page_url("10.0.0.7", 80), QString("http://10.0.0.7:80/index.htm"));
  EXPECT_EQ(start_page_url("::1", 8080), QString("http://[::1]:8080/index.htm"));
}

}  // namespace
}  // namespace launcher
