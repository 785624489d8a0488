// Handing a download to the web server as the descriptor the program checked: the name it gives,
// what opening that name yields after the document's name was swapped, the answer's head, and the
// wait for the server.
#include "agendo/web/server_sendfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "agendo/web/response.h"
#include "tests/support/temporary_folder.h"

namespace tessaro::agendo::web {
namespace {

namespace fs = std::filesystem;

// mod_cgid's answer socket: the program writes to ends[1], the web server reads ends[0].
struct AnswerSocket {
  AnswerSocket() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0); }
  ~AnswerSocket() {
    for (const int end : ends)
      if (end >= 0) ::close(end);
  }
  void close_server_end() {
    ::close(ends[0]);
    ends[0] = -1;
  }
  int ends[2] = {-1, -1};
};

class ServerSendfile : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(post_);
    std::ofstream(post_ / "___42__7.PDF", std::ios::binary) << "%PDF-1.4 the checked document";
    std::ofstream(root_ / "secret.txt", std::ios::binary) << "outside post";
  }
  ReadOnlyFile open_document() const {
    auto opened = open_contained_file(post_, post_ / "___42__7.PDF");
    EXPECT_TRUE(opened);
    return std::move(*opened);
  }

  tessaro_test::TemporaryFolder temporary_{"server_sendfile_test"};
  fs::path root_ = temporary_.path();
  fs::path post_ = root_ / "daten" / "post";
  const ServerFileSending sending_{"/proc"};
};

// The web server opens the name after the program checked the file; by then the document's name
// may lead elsewhere. The descriptor's name still opens the checked file.
TEST_F(ServerSendfile, TheNamedDescriptorOpensTheCheckedFileWhateverItsNameLeadsTo) {
  const ReadOnlyFile file = open_document();
  AnswerSocket answer;
  const auto handed = server_send_path(file, sending_, answer.ends[1]);
  ASSERT_TRUE(handed);
  EXPECT_EQ(*handed, "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(file.fd()));
  fs::remove(post_ / "___42__7.PDF");
  fs::create_symlink(root_ / "secret.txt", post_ / "___42__7.PDF");
  std::ifstream opened(*handed, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(opened), {}), "%PDF-1.4 the checked document");
}

TEST_F(ServerSendfile, OnlyToTheWebServersSocketAndWhereConfigured) {
  const ReadOnlyFile file = open_document();
  AnswerSocket answer;
  EXPECT_FALSE(server_send_path(file, ServerFileSending{}, answer.ends[1]));
  EXPECT_FALSE(server_send_path(file, ServerFileSending{"proc"}, answer.ends[1]));
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  EXPECT_FALSE(server_send_path(file, sending_, pipe_ends[1]));  // not mod_cgid: the program sends
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
}

// The head names the descriptor and carries neither a length (the server sets it) nor any of the
// file's bytes; the program holds the descriptor until the server closes the socket.
TEST_F(ServerSendfile, TheAnswerNamesTheDescriptorAndWaitsForTheServer) {
  Response response;
  response.set_content_file(open_document());
  response.set_content_type("application/pdf");
  response.add_header("Cache-Control", "private, no-store");
  const int fd = response.content_file()->fd();
  AnswerSocket answer;
  std::ostringstream head;
  auto written = std::async(std::launch::async, [&] { write_cgi_response(response, head, answer.ends[1], sending_); });
  EXPECT_EQ(written.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  answer.close_server_end();
  EXPECT_EQ(written.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(head.str(),
            "Status: 200 OK\r\n"
            "Content-Type: application/pdf\r\n"
            "Cache-Control: private, no-store\r\n"
            "X-Sendfile: /proc/" +
                std::to_string(::getpid()) + "/fd/" + std::to_string(fd) +
                "\r\n"
                "\r\n");
}

TEST(ServerSendfileWait, IsBounded) {
  AnswerSocket answer;
  const auto start = std::chrono::steady_clock::now();
  wait_until_server_is_done(answer.ends[1], std::chrono::milliseconds(200));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
}

TEST(ServerSendfileEnvironment, ReadsTheVariableOfTheServerConfiguration) {
  ::unsetenv(kServerSendsDescriptorsVariable);
  EXPECT_TRUE(server_file_sending_from_environment().proc.empty());
  ::setenv(kServerSendsDescriptorsVariable, "/proc", 1);
  EXPECT_EQ(server_file_sending_from_environment().proc, fs::path("/proc"));
  ::unsetenv(kServerSendsDescriptorsVariable);
}

}  // namespace
}  // namespace tessaro::agendo::web
