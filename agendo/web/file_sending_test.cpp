// Sending an open file's bytes to the web server: every kind of output the program may be given,
// the bytes of the file that was opened whatever its name leads to afterwards, and an output
// that stops reading.
#include "agendo/web/file_sending.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <sstream>
#include <string>

#include "agendo/web/response.h"
#include "agendo/web/server_sendfile.h"
#include "common/contained_file.h"
#include "tests/support/temporary_folder.h"

namespace tessaro::agendo::web {
namespace {

namespace fs = std::filesystem;

std::string read_all(int fd) {
  std::string all;
  char block[65536];
  for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;) all.append(block, static_cast<std::size_t>(n));
  return all;
}

class FileSending : public ::testing::Test {
 protected:
  void SetUp() override {
    std::signal(SIGPIPE, SIG_IGN);
    fs::create_directories(post_);
    // 3 MiB and a bit: more than one call of the kernel, and more than a pipe holds.
    for (std::size_t i = 0; content_.size() < (3u << 20) + 123; ++i) content_ += "Seite " + std::to_string(i) + "\n";
    write(post_ / "___42__7.PDF", content_);
    write(root_ / "secret.txt", "only the web server's user may read this");
  }
  static void write(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }
  ReadOnlyFile open_document() const {
    auto opened = open_contained_file(post_, post_ / "___42__7.PDF");
    EXPECT_TRUE(opened);
    return std::move(*opened);
  }
  // What `send` writes to the writing end of `ends`, read from the other end meanwhile.
  static std::string through(int reader, int writer, const std::function<bool(int)>& send) {
    auto read = std::async(std::launch::async, [reader] { return read_all(reader); });
    EXPECT_TRUE(send(writer));
    ::close(writer);
    std::string got = read.get();
    ::close(reader);
    return got;
  }

  tessaro_test::TemporaryFolder temporary_{"file_sending_test"};
  fs::path root_ = temporary_.path();
  fs::path post_ = root_ / "daten" / "post";
  std::string content_;
};

TEST_F(FileSending, EveryKindOfOutputGetsTheWholeFile) {
  {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const ReadOnlyFile file = open_document();
    EXPECT_EQ(through(ends[0], ends[1], [&](int out) { return send_file_bytes(file.fd(), out, file.size()); }),
              content_);
  }
  {
    // mod_cgid hands the program a socket of the local domain as its standard output.
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    const ReadOnlyFile file = open_document();
    EXPECT_EQ(through(ends[0], ends[1], [&](int out) { return send_file_bytes(file.fd(), out, file.size()); }),
              content_);
  }
  {
    const fs::path target = root_ / "answer";
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(out, 0);
    const ReadOnlyFile file = open_document();
    EXPECT_TRUE(send_file_bytes(file.fd(), out, file.size()));
    ::close(out);
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content_);
  }
}

// The document is checked and opened, then its name is made a link to a file outside the
// documents folder: the answer is still the document's bytes.
TEST_F(FileSending, TheCheckedFileIsSentWhateverItsNameLeadsToAfterwards) {
  const ReadOnlyFile file = open_document();
  fs::remove(post_ / "___42__7.PDF");
  fs::create_symlink(root_ / "secret.txt", post_ / "___42__7.PDF");
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string got =
      through(ends[0], ends[1], [&](int out) { return send_file_bytes(file.fd(), out, file.size()); });
  EXPECT_EQ(got, content_);
  EXPECT_EQ(got.find("only the web server's user"), std::string::npos);
}

TEST_F(FileSending, AnOutputThatStopsReadingEndsTheSending) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  const ReadOnlyFile file = open_document();
  EXPECT_FALSE(send_file_bytes(file.fd(), ends[1], file.size()));
  ::close(ends[1]);
}

// The head goes through the stream (standard output), then the file's bytes to its descriptor.
TEST_F(FileSending, TheAnswerCarriesItsHeadThenTheFile) {
  Response response;
  response.set_content_file(open_document());
  response.set_content_type("application/pdf");
  response.add_header("Cache-Control", "private, no-store");
  std::ostringstream head;
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string body = through(ends[0], ends[1], [&](int out) {
    write_cgi_response(response, head, out, ServerFileSending{});
    return true;
  });
  EXPECT_EQ(head.str(),
            "Status: 200 OK\r\n"
            "Content-Type: application/pdf\r\n"
            "Content-Length: " +
                std::to_string(content_.size()) +
                "\r\n"
                "Cache-Control: private, no-store\r\n"
                "\r\n");
  EXPECT_EQ(body, content_);
}

// A file that grows while it is sent goes out as long as it was when opened (its length was
// announced); one cut short goes out as far as it reaches.
TEST_F(FileSending, TheLengthIsTheOneOfTheOpenedFile) {
  const ReadOnlyFile grown = open_document();
  std::ofstream(post_ / "___42__7.PDF", std::ios::binary | std::ios::app) << "appended later";
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  EXPECT_EQ(through(ends[0], ends[1], [&](int out) { return send_file_bytes(grown.fd(), out, grown.size()); }),
            content_);

  const ReadOnlyFile cut = open_document();
  fs::resize_file(post_ / "___42__7.PDF", 1000);
  ASSERT_EQ(::pipe(ends), 0);
  EXPECT_EQ(through(ends[0], ends[1], [&](int out) { return send_file_bytes(cut.fd(), out, cut.size()); }),
            content_.substr(0, 1000));
}

}  // namespace
}  // namespace tessaro::agendo::web
