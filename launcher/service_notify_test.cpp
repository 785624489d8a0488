#include "launcher/service_notify.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "launcher/test_support.h"

namespace launcher {
namespace {

TEST(NotifyService, SendsTheStateToSystemdsSocket) {
  QTemporaryDir folder;
  const QByteArray path = folder.filePath("notify").toUtf8();
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  {
    testing::ScopedEnvironment socket("NOTIFY_SOCKET", QString::fromUtf8(path));
    EXPECT_TRUE(notify_service("READY=1\nSTATUS=serving"));
  }
  char buffer[64] = {};
  const ssize_t got = ::recv(fd, buffer, sizeof buffer - 1, MSG_DONTWAIT);
  EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<size_t>(got) : 0), "READY=1\nSTATUS=serving");
  ::close(fd);
}

TEST(NotifyService, NothingOutsideSystemd) {
  testing::ScopedEnvironment socket("NOTIFY_SOCKET", std::nullopt);
  EXPECT_FALSE(notify_service("READY=1"));
}

}  // namespace
}  // namespace launcher
