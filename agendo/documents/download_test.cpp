#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "agendo/core/testing/module_fixture.h"
#include "agendo/documents/documents.h"
#include "office/office_tables.h"
#include "agendo/documents/temp_folder_for_tests.h"

namespace tessaro::agendo::documents {
namespace {

using agendo::testing::ModuleFixture;
using Headers = std::vector<std::pair<std::string, std::string>>;

std::string read_all(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the web layer will send of an opened document.
std::string read_all(const ReadOnlyFile& file) {
  std::string out;
  char block[4096];
  for (ssize_t n; (n = ::pread(file.fd(), block, sizeof block, static_cast<off_t>(out.size()))) > 0;)
    out.append(block, static_cast<std::size_t>(n));
  return out;
}

class Download : public ::testing::Test {
 protected:
  explicit Download(const std::string& leaf = "daten") : files(leaf) {
    fixture.folders().DataFolder = files.data_folder();
    fixture.state().CurrentLftNr = 42;
  }
  void expect_not_found(const DownloadAnswer& answer, const std::string& data_folder) {
    EXPECT_EQ(answer.content, data_folder + "post/   42 Kann Datei nicht laden!!");
    EXPECT_FALSE(answer.file.has_value());
    EXPECT_EQ(answer.content_type, "");
    EXPECT_TRUE(answer.headers.empty());
    EXPECT_EQ(answer.title, "");
  }

  testing::TempFolder files;
  ModuleFixture fixture;
};

TEST_F(Download, MissingRecordAnswersWithThePrefixOfTheFolder) {
  fixture.documents(
      {{{"LftNr", "42"}, {"Nummer", "1"}, {"Art", "PDF"}}, {{"LftNr", "43"}, {"Nummer", "2"}, {"Art", "PDF"}}});
  expect_not_found(prepare_download(fixture.ctx(), 2), files.data_folder());

  fixture.folders().DataFolder = "D:\\Buero\\Daten\\";
  EXPECT_EQ(prepare_download(fixture.ctx(), 2).content, "D:\\Buero\\Daten\\post\\   42 Kann Datei nicht laden!!");

  fixture.folders().DataFolder = "/srv/office/daten/";
  fixture.state().CurrentLftNr = 0;
  EXPECT_EQ(prepare_download(fixture.ctx(), 1).content, "/srv/office/daten/post/    0 Kann Datei nicht laden!!");
}

TEST_F(Download, ContentTypeAndDispositionByArt) {
  struct Case {
    const char* number;
    const char* art;
    const char* file_name;
    const char* content_type;
    const char* disposition;
  };
  constexpr Case kCases[] = {
      {"1", "PDF", "___42__1.PDF", "application/pdf", "inline; filename=\"___42__1.PDF\""},
      {"2", "pdf", "___42__2.pdf", "application/pdf", "inline; filename=\"___42__2.pdf\""},
      {"3", "DOC", "___42__3.DOC", "application/msword", "attachment; filename=\"___42__3.DOC\""},
      {"4", "qqzx", "___42__4.qqzx", "application/octet-stream", "attachment; filename=\"___42__4.qqzx\""},
  };
  std::vector<agendo::testing::Row> rows;
  for (const Case& c : kCases) {
    rows.push_back({{"LftNr", "42"}, {"Nummer", c.number}, {"Art", c.art}});
    files.write(std::string("post/") + c.file_name, 100 + std::string(c.number).size());
  }
  fixture.documents(rows);
  for (const Case& c : kCases) {
    const DownloadAnswer answer = prepare_download(fixture.ctx(), std::stoll(c.number));
    EXPECT_EQ(answer.content, "") << c.art;
    ASSERT_TRUE(answer.file.has_value()) << c.art;
    EXPECT_EQ(answer.file->size(), static_cast<std::int64_t>(100 + std::string(c.number).size()));
    EXPECT_EQ(answer.content_type, c.content_type) << c.art;
    EXPECT_EQ(answer.headers,
              (Headers{{"Content-Disposition", c.disposition}, {"Cache-Control", "private, no-store"}}));
    EXPECT_EQ(answer.title, c.file_name);
  }
}

TEST_F(Download, ExactBytesOfTheFileAndUnreadableFileStillGetsTheHeaders) {
  const auto five_thousand = files.write("post/___42__1.PDF", 5000);
  files.write("post/___42__2.PDF", 0);
  fixture.documents({{{"LftNr", "42"}, {"Nummer", "1"}, {"Art", "PDF"}},
                     {{"LftNr", "42"}, {"Nummer", "2"}, {"Art", "PDF"}},
                     {{"LftNr", "42"}, {"Nummer", "3"}, {"Art", "PDF"}}});
  const DownloadAnswer full = prepare_download(fixture.ctx(), 1);
  ASSERT_TRUE(full.file.has_value());
  EXPECT_EQ(read_all(*full.file).size(), 5000u);
  EXPECT_EQ(read_all(*full.file), read_all(five_thousand));

  const DownloadAnswer empty = prepare_download(fixture.ctx(), 2);
  ASSERT_TRUE(empty.file.has_value());
  EXPECT_EQ(read_all(*empty.file), "");
  EXPECT_EQ(empty.content, "");

  const DownloadAnswer missing = prepare_download(fixture.ctx(), 3);
  EXPECT_FALSE(missing.file.has_value());
  EXPECT_EQ(missing.content, "");
  EXPECT_EQ(missing.content_type, "application/pdf");
  EXPECT_EQ(missing.title, "___42__3.PDF");
  EXPECT_EQ(missing.headers.size(), 2u);
}

TEST_F(Download, IgnoresTheListFilterAndResolvesNamesWithoutRegardToCase) {
  files.write("POST/___42__7.pdf", 10);
  fixture.documents({{{"LftNr", "42"}, {"Nummer", "7"}, {"Art", "PDF"}}});
  table::Table& documents = fixture.tables().Table4;
  documents.set_filter("(LftNr=99)");
  documents.set_filtered(true);
  documents.open();

  const DownloadAnswer answer = prepare_download(fixture.ctx(), 7);
  ASSERT_TRUE(answer.file.has_value());
  EXPECT_EQ(read_all(*answer.file), read_all(files.path() / "POST" / "___42__7.pdf"));
  EXPECT_EQ(answer.title, "___42__7.PDF");
  EXPECT_FALSE(documents.filtered());
}

TEST_F(Download, ArtLeadingOutsideThePostFolderIsRefused) {
  files.write("secret.txt", 10);
  const std::string kArts[] = {"/../../secret.txt",      "x/../../y", "..", "\\..\\x", "PD\"F", "PD\r\nX: y",
                               std::string("PDF\0/x", 6)};
  std::vector<agendo::testing::Row> rows;
  for (std::size_t i = 0; i < std::size(kArts); ++i)
    rows.push_back({{"LftNr", "42"}, {"Nummer", std::to_string(i + 1)}, {"Art", kArts[i]}});
  testing::documents_with_long_art(fixture, rows);
  for (std::size_t i = 0; i < std::size(kArts); ++i)
    expect_not_found(prepare_download(fixture.ctx(), static_cast<std::int64_t>(i + 1)), files.data_folder());
}

// Whoever can write the office's share can put links, pipes and devices into post/: none of
// them is sent; each answers like a document whose file cannot be read (empty, with the headers).
TEST_F(Download, OnlyRegularFilesOfThePostFolderAreSent) {
  files.write("secret.txt", 10);
  files.write("post/___42__9.PDF", 20);
  std::filesystem::create_symlink(files.path() / "secret.txt", files.path() / "post" / "___42__1.TXT");
  std::filesystem::create_symlink("/etc/passwd", files.path() / "post" / "___42__2.TXT");
  std::filesystem::create_symlink("/dev/zero", files.path() / "post" / "___42__3.PDF");
  ASSERT_EQ(::mkfifo((files.path() / "post" / "___42__4.PDF").c_str(), 0600), 0);
  std::filesystem::create_directory(files.path() / "post" / "___42__5.PDF");
  std::filesystem::create_symlink("___42__9.PDF", files.path() / "post" / "___42__6.PDF");  // stays inside
  fixture.documents({{{"LftNr", "42"}, {"Nummer", "1"}, {"Art", "TXT"}},
                     {{"LftNr", "42"}, {"Nummer", "2"}, {"Art", "TXT"}},
                     {{"LftNr", "42"}, {"Nummer", "3"}, {"Art", "PDF"}},
                     {{"LftNr", "42"}, {"Nummer", "4"}, {"Art", "PDF"}},
                     {{"LftNr", "42"}, {"Nummer", "5"}, {"Art", "PDF"}},
                     {{"LftNr", "42"}, {"Nummer", "6"}, {"Art", "PDF"}}});
  for (std::int64_t number = 1; number <= 5; ++number) {
    const DownloadAnswer answer = prepare_download(fixture.ctx(), number);
    EXPECT_FALSE(answer.file.has_value()) << number;
    EXPECT_EQ(answer.content, "") << number;
    EXPECT_EQ(answer.headers.size(), 2u) << number;
  }
  const DownloadAnswer inside = prepare_download(fixture.ctx(), 6);
  ASSERT_TRUE(inside.file.has_value());
  EXPECT_EQ(read_all(*inside.file).size(), 20u);
}

class DownloadFromFolderWithSpace : public Download {
 protected:
  DownloadFromFolderWithSpace() : Download("Buero Daten") {}
};

TEST_F(DownloadFromFolderWithSpace, BlanksOfTheFolderStay) {
  files.write("post/___42__7.PDF", 1234);
  fixture.documents({{{"LftNr", "42"}, {"Nummer", "7"}, {"Art", "PDF"}}});
  const DownloadAnswer answer = prepare_download(fixture.ctx(), 7);
  ASSERT_TRUE(answer.file.has_value());
  EXPECT_EQ(read_all(*answer.file).size(), 1234u);
  EXPECT_NE(files.data_folder().find("Buero Daten"), std::string::npos);
}

}  // namespace
}  // namespace tessaro::agendo::documents
