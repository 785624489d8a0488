#include "common/contained_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "tests/support/temporary_folder.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;

std::string read_all(int fd) {
  std::string out;
  char block[256];
  for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;) out.append(block, static_cast<std::size_t>(n));
  return out;
}

// post/ inside a data folder, a secret file beside it, and every kind of entry a share can hold.
class ContainedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(post() / "sub");
    std::ofstream(post() / "letter.pdf") << "letter";
    std::ofstream(post() / "sub" / "deep.txt") << "deep";
    std::ofstream(root_ / "secret.txt") << "secret";
    fs::create_symlink(post() / "letter.pdf", post() / "alias.pdf");
    fs::create_symlink("letter.pdf", post() / "relative.pdf");
    fs::create_symlink(root_ / "secret.txt", post() / "out.txt");
    fs::create_symlink("../secret.txt", post() / "up.txt");
    fs::create_symlink("/etc/passwd", post() / "passwd.txt");
    fs::create_symlink("/dev/zero", post() / "zero.pdf");
    fs::create_symlink(root_, post() / "root");
    fs::create_symlink(post() / "nowhere", post() / "dangling.pdf");
    ASSERT_EQ(::mkfifo((post() / "pipe.pdf").c_str(), 0600), 0);
    // The folder itself reached through a link counts by its real place.
    fs::create_symlink(post(), root_ / "post-link");
  }
  fs::path post() const { return root_ / "post"; }

  tessaro_test::TemporaryFolder temporary_{"tessaro-contained"};
  fs::path root_ = temporary_.path();
};

TEST_F(ContainedFile, OnlyRegularFilesWhoseRealPathIsInside) {
  struct Case {
    const char* folder;
    const char* file;
    const char* content;  // nullptr: refused
  };
  const Case kCases[] = {
      {"post", "post/letter.pdf", "letter"},
      {"post", "post/sub/deep.txt", "deep"},
      {"post", "post/alias.pdf", "letter"},
      {"post", "post/relative.pdf", "letter"},
      {"post-link", "post-link/letter.pdf", "letter"},
      {"post", "post-link/letter.pdf", "letter"},
      {"post", "post/../post/letter.pdf", "letter"},
      {"post", "post/out.txt", nullptr},
      {"post", "post/up.txt", nullptr},
      {"post", "post/passwd.txt", nullptr},
      {"post", "post/zero.pdf", nullptr},
      {"post", "post/root/secret.txt", nullptr},
      {"post", "post/../secret.txt", nullptr},
      {"post", "post/dangling.pdf", nullptr},
      {"post", "post/missing.pdf", nullptr},
      {"post", "post/sub", nullptr},
      {"post", "post", nullptr},
      {"post", "post/pipe.pdf", nullptr},
  };
  for (const Case& c : kCases) {
    const auto started = std::chrono::steady_clock::now();
    const auto opened = open_contained_file(root_ / c.folder, root_ / c.file);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.file;
    if (c.content == nullptr) {
      EXPECT_FALSE(opened) << c.file;
      continue;
    }
    ASSERT_TRUE(opened) << c.file;
    EXPECT_EQ(opened->size(), static_cast<std::int64_t>(std::string(c.content).size())) << c.file;
    EXPECT_EQ(read_all(opened->fd()), c.content) << c.file;
  }
}

TEST_F(ContainedFile, ClosesItsDescriptor) {
  int fd = -1;
  {
    auto opened = open_contained_file(post(), post() / "letter.pdf");
    ASSERT_TRUE(opened);
    fd = opened->fd();
    ReadOnlyFile moved = std::move(*opened);
    EXPECT_EQ(moved.fd(), fd);
    EXPECT_EQ(opened->fd(), -1);
  }
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

}  // namespace
}  // namespace tessaro
