#include <gtest/gtest.h>
#include <sys/stat.h>

#include "agendo/web/html.h"
#include "agendo/core/testing/module_fixture.h"
#include "agendo/documents/documents.h"
#include "office/office_tables.h"
#include "agendo/documents/temp_folder_for_tests.h"

namespace tessaro::agendo::documents {
namespace {

using agendo::testing::ModuleFixture;

constexpr std::string_view kHeader =
    "<table border=\"1\" width=\"100%\" ><tr>"
    "<td width=\"10%\" bgcolor=\"#CC99FF\" align=\"center\">Nummer</td>"
    "<td width=\"10%\" bgcolor=\"#CC99FF\" align=\"center\">Datum</td>"
    "<td width=\"10%\" bgcolor=\"#CC99FF\" align=\"center\">Type</td>"
    "<td width=\"10%\" bgcolor=\"#CC99FF\" align=\"center\">Größe</td>"
    "<td width=\"60%\" bgcolor=\"#CC99FF\" align=\"center\">Betreff</td>"
    "</tr>";

std::string row(const std::string& number, const std::string& date, const std::string& art, const std::string& size,
                const std::string& subject) {
  return "<tr><td><input type=\"submit\" value=\"" + number + "\" name=\"Datei\"></td><td>" + date + "</td><td>" + art +
         "</td><td>" + size + "kB</td><td>" + subject + "</td></tr>";
}

class DocumentList : public ::testing::Test {
 protected:
  DocumentList() {
    fixture.folders().DataFolder = files.data_folder();
    fixture.addresses({{{"LftNr", "42"}, {"KundenNr", "7"}, {"Aktiv", "True"}, {"Name", "Meier"}},
                       {{"LftNr", "43"}, {"KundenNr", "8"}, {"Aktiv", "True"}, {"Name", "Huber"}}});
  }
  // Leaves Adressen.db on the shown address, as the customer tags do.
  void show_address(std::int64_t number) {
    fixture.state().CurrentLftNr = number;
    fixture.tables().Table2.open();
    ASSERT_TRUE(fixture.tables().Table2.find_key({table::Value{number}}));
  }

  testing::TempFolder files;
  ModuleFixture fixture;
};

TEST_F(DocumentList, EmptyWithoutCurrentAddressAndPostTableUntouched) {
  fixture.documents({{{"LftNr", "42"}, {"Nummer", "1"}, {"Art", "PDF"}}});
  fixture.tables().Table2.open();
  EXPECT_EQ(document_list(fixture.ctx()), "");
  EXPECT_FALSE(fixture.tables().Table4.active());
  EXPECT_EQ(fixture.tables().Table4.filter(), "");
  EXPECT_FALSE(fixture.tables().Table4.filtered());
}

TEST_F(DocumentList, RowsInNumberOrderWithSizesOfTheFiles) {
  struct Case {
    const char* number;
    std::int64_t bytes;  // -1: no file
    const char* shown;
  };
  constexpr Case kCases[] = {
      {"12", 0, "0"},   {"11", 512, "0"},       {"10", 1023, "1"}, {"9", 1536, "2"},
      {"8", 2560, "2"}, {"7", 1048576, "1024"}, {"13", -1, "0"},
  };
  std::vector<agendo::testing::Row> rows;
  for (const Case& c : kCases) {
    rows.push_back({{"LftNr", "42"},
                    {"Nummer", c.number},
                    {"Datum", "14.12.2026"},
                    {"Art", "PDF"},
                    {"Betreff", std::string("Brief ") + c.number}});
    if (c.bytes >= 0) {
      std::string name = "___42" + std::string(3 - std::string(c.number).size(), '_') + c.number + ".PDF";
      files.write("post/" + name, static_cast<std::size_t>(c.bytes));
    }
  }
  rows.push_back({{"LftNr", "43"}, {"Nummer", "1"}, {"Art", "PDF"}, {"Betreff", "fremd"}});
  fixture.documents(rows);
  show_address(42);

  std::string expected(kHeader);
  for (const char* number : {"7", "8", "9", "10", "11", "12", "13"})
    for (const Case& c : kCases)
      if (std::string_view(c.number) == number)
        expected += row(number, "14.12.2026", "PDF", c.shown, std::string("Brief ") + number);
  expected += "</table>";
  EXPECT_EQ(document_list(fixture.ctx()), expected);
  EXPECT_EQ(fixture.tables().Table4.filter(), "(LftNr=42)");
  EXPECT_TRUE(fixture.tables().Table4.filtered());
  EXPECT_TRUE(fixture.tables().Table4.active());
}

TEST_F(DocumentList, FilesResolveWithoutRegardToCaseAndHostileArtCountsAsMissing) {
  files.write("POST/___42__1.pdf", 3000);
  files.write("outside.PDF", 3000);
  testing::documents_with_long_art(fixture, {{{"LftNr", "42"}, {"Nummer", "1"}, {"Art", "PDF"}},
                                             {{"LftNr", "42"}, {"Nummer", "2"}, {"Art", "/../../outside.PDF"}}});
  show_address(42);
  const std::string html = document_list(fixture.ctx());
  EXPECT_NE(html.find(row("1", "", "PDF", "3", "")), std::string::npos) << html;
  EXPECT_NE(html.find(row("2", "", "/../../outside.PDF", "0", "")), std::string::npos) << html;
}

// Links leading out of post/, pipes and devices are listed as files that cannot be read: 0kB,
// and the list does not wait on a pipe.
TEST_F(DocumentList, OnlyRegularFilesOfThePostFolderHaveASize) {
  files.write("secret.txt", 5000);
  files.write("post/___42__9.PDF", 3000);
  const auto post = files.path() / "post";
  std::filesystem::create_symlink(files.path() / "secret.txt", post / "___42__1.PDF");
  std::filesystem::create_symlink("/etc/passwd", post / "___42__2.PDF");
  std::filesystem::create_symlink("/dev/zero", post / "___42__3.PDF");
  ASSERT_EQ(::mkfifo((post / "___42__4.PDF").c_str(), 0600), 0);
  std::filesystem::create_symlink("___42__9.PDF", post / "___42__5.PDF");
  std::vector<agendo::testing::Row> rows;
  for (const char* number : {"1", "2", "3", "4", "5"})
    rows.push_back({{"LftNr", "42"}, {"Nummer", number}, {"Art", "PDF"}});
  fixture.documents(rows);
  show_address(42);
  const std::string expected = std::string(kHeader) + row("1", "", "PDF", "0", "") + row("2", "", "PDF", "0", "") +
                               row("3", "", "PDF", "0", "") + row("4", "", "PDF", "0", "") +
                               row("5", "", "PDF", "3", "") + "</table>";
  EXPECT_EQ(document_list(fixture.ctx()), expected);
}

TEST_F(DocumentList, CustomerWithoutDocumentsAndEscapedTexts) {
  fixture.documents({{{"LftNr", "43"}, {"Nummer", "1"}, {"Art", "<b>"}, {"Betreff", "A & \"B\" <i>"}}});
  show_address(42);
  EXPECT_EQ(document_list(fixture.ctx()), std::string(kHeader) + "</table>");

  show_address(43);
  EXPECT_EQ(document_list(fixture.ctx()),
            std::string(kHeader) + row("1", "", escape_html("<b>"), "0", escape_html("A & \"B\" <i>")) + "</table>");
  EXPECT_EQ(escape_html("<b>").find('<'), std::string::npos);
}

// A number that names no address (a stale page, a typed number): the address table stands on
// another address, whose documents are not listed.
TEST_F(DocumentList, NumberThatNamesNoAddressListsNothingOfAnother) {
  fixture.documents({{{"LftNr", "42"}, {"Nummer", "1"}, {"Art", "PDF"}, {"Betreff", "fremd"}}});
  show_address(42);
  fixture.state().CurrentLftNr = 77;
  EXPECT_EQ(document_list(fixture.ctx()), std::string(kHeader) + "</table>");
}

}  // namespace
}  // namespace tessaro::agendo::documents
