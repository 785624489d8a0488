#include "agendo/web/server_sendfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "agendo/web/response.h"
#include "tests/support/temporary_folder.h"

namespace tessaro::agendo::web {
namespace {

namespace fs = std::filesystem;

// A documents folder (reached through a link, as a configured path may be) and a file beside it.
class ServerSendfile : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "real" / "post");
    fs::create_symlink(root_ / "real", root_ / "daten");
    write(root_ / "real" / "post" / "___42__7.PDF", "%PDF-1.4 document");
    write(root_ / "outside.txt", "not a document");
    fs::create_symlink(root_ / "outside.txt", root_ / "real" / "post" / "link.txt");
    fs::create_directories(root_ / "real" / "post" / "folder.PDF");
  }
  static void write(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

  tessaro_test::TemporaryFolder temporary_{"server_sendfile_test"};
  fs::path root_ = temporary_.path();
};

TEST_F(ServerSendfile, HandsOverOnlyReadableRegularFilesInsideTheFolder) {
  const ServerFileSending sending{root_ / "daten" / "post"};
  struct Case {
    const char* what;
    fs::path file;
    std::optional<fs::path> handed;
  };
  const Case kCases[] = {
      {"a document, by the configured path", root_ / "daten" / "post" / "___42__7.PDF",
       root_ / "daten" / "post" / "___42__7.PDF"},
      {"a document, by its real path", root_ / "real" / "post" / "___42__7.PDF",
       root_ / "daten" / "post" / "___42__7.PDF"},
      {"through .. back into the folder", root_ / "daten" / "post" / ".." / "post" / "___42__7.PDF",
       root_ / "daten" / "post" / "___42__7.PDF"},
      {"a link that leads out of the folder", root_ / "daten" / "post" / "link.txt", std::nullopt},
      {"a file outside the folder", root_ / "outside.txt", std::nullopt},
      {"through .. out of the folder", root_ / "daten" / "post" / ".." / ".." / "outside.txt", std::nullopt},
      {"a folder", root_ / "daten" / "post" / "folder.PDF", std::nullopt},
      {"the folder itself", root_ / "daten" / "post", std::nullopt},
      {"a missing file", root_ / "daten" / "post" / "___42__8.PDF", std::nullopt},
  };
  for (const Case& c : kCases) {
    const auto handed = server_send_path(c.file, sending);
    if (c.handed) {
      ASSERT_TRUE(handed) << c.what;
      EXPECT_EQ(*handed, c.handed->string()) << c.what;
    } else {
      EXPECT_FALSE(handed) << c.what << ": " << handed.value_or("");
    }
  }
}

TEST_F(ServerSendfile, NothingIsHandedOverWithoutAnAbsoluteFolder) {
  const fs::path document = root_ / "real" / "post" / "___42__7.PDF";
  EXPECT_FALSE(server_send_path(document, ServerFileSending{}));
  EXPECT_FALSE(server_send_path(document, ServerFileSending{"daten/post"}));
  EXPECT_FALSE(server_send_path(document, ServerFileSending{root_ / "missing"}));
  // A folder whose name only begins like the documents folder's is another folder.
  fs::create_directories(root_ / "real" / "po");
  EXPECT_FALSE(server_send_path(document, ServerFileSending{root_ / "real" / "po"}));
}

TEST_F(ServerSendfile, AFileThisProcessCannotReadIsSentByTheProgram) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const fs::path document = root_ / "real" / "post" / "___42__7.PDF";
  ::chmod(document.c_str(), 0);
  EXPECT_FALSE(server_send_path(document, ServerFileSending{root_ / "real" / "post"}));
}

TEST_F(ServerSendfile, TheAnswerNamesTheFileAndCarriesNoneOfItsBytes) {
  Response response;
  auto opened = open_contained_file(root_ / "real" / "post", root_ / "real" / "post" / "___42__7.PDF");
  ASSERT_TRUE(opened);
  response.set_content_file(std::move(*opened));
  response.set_content_type("application/pdf");
  response.set_title("___42__7.PDF");
  response.add_header("Content-Disposition", "inline; filename=\"___42__7.PDF\"");

  std::ostringstream handed;
  write_cgi_response(response, handed, ServerFileSending{root_ / "daten" / "post"});
  EXPECT_EQ(handed.str(),
            "Status: 200 OK\r\n"
            "Content-Type: application/pdf\r\n"
            "Title: ___42__7.PDF\r\n"
            "Content-Disposition: inline; filename=\"___42__7.PDF\"\r\n"
            "X-Sendfile: " +
                (root_ / "daten" / "post" / "___42__7.PDF").string() +
                "\r\n"
                "\r\n");

  // Without the web server's module, or for a file it may not send, the bytes come from here.
  for (const ServerFileSending& sending : {ServerFileSending{}, ServerFileSending{root_ / "elsewhere"}}) {
    auto again = open_contained_file(root_ / "real" / "post", root_ / "real" / "post" / "___42__7.PDF");
    ASSERT_TRUE(again);
    response.set_content_file(std::move(*again));
    std::ostringstream streamed;
    write_cgi_response(response, streamed, sending);
    EXPECT_EQ(streamed.str(),
              "Status: 200 OK\r\n"
              "Content-Type: application/pdf\r\n"
              "Title: ___42__7.PDF\r\n"
              "Content-Disposition: inline; filename=\"___42__7.PDF\"\r\n"
              "\r\n"
              "%PDF-1.4 document");
  }
}

TEST(ServerSendfileEnvironment, ReadsTheVariableOfTheServerConfiguration) {
  ::unsetenv(kServerSendsFromVariable);
  EXPECT_TRUE(server_file_sending_from_environment().folder.empty());
  ::setenv(kServerSendsFromVariable, "/srv/daten/post", 1);
  EXPECT_EQ(server_file_sending_from_environment().folder, fs::path("/srv/daten/post"));
  ::unsetenv(kServerSendsFromVariable);
}

}  // namespace
}  // namespace tessaro::agendo::web
