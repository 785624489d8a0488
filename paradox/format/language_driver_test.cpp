// The character set of a table whose header names no code page comes from its language driver:
// for every driver of the list a small table is written by this engine without a header code
// page, and read and written back with the characters of the driver's code page.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "paradox/format/code_page.h"
#include "paradox/format/header.h"
#include "paradox/format/language_driver.h"
#include "paradox/storage.h"
#include "paradox/write/table_builder.h"
#include "tests/support/temporary_folder.h"

namespace tessaro::paradox {
namespace {

namespace fs = std::filesystem;

// A text each code page holds beyond ASCII.
std::string sample_text(int code_page) {
  switch (code_page) {
    case 437: return "Grüße ½ ¥";
    case 850: return "Grüße Ø ®";
    case 852: return "Łódź Čech";
    case 865: return "Søren Æ";
    case 866: return "Жук Ёж";
    case 1250: return "Łódź Čech";
    case 1251: return "Жук Ђак";
    case 1252: return "Grüße € „Œ“";
    case kRoman8: return "Š½ƒ¶";
  }
  return "plain";
}

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

class LanguageDriverTest : public ::testing::Test {
 protected:
  // A keyed table of one record (1, text) in the driver's code page; the header names no code
  // page. `driver_name` "" leaves only the sort order byte to name the driver.
  fs::path write_table(const std::string& file, int code_page, std::string_view driver_name, std::uint8_t sort_order,
                       const std::string& text) {
    BuildRequest request;
    request.def.fields = {{"Nr", FieldType::Long, 0}, {"Text", FieldType::Alpha, 30}};
    request.def.key_field_count = 1;
    request.def.code_page = code_page;
    request.table_file_name = file + ".DB";
    request.sort_order_name = std::string(driver_name);
    request.sort_order = sort_order;
    request.declare_code_page = false;
    request.records = {{std::int64_t{1}, text}};
    for (const BuiltFile& built : build_table(request).files) {
      std::ofstream out(folder_ / (file + "." + built.extension), std::ios::binary);
      out.write(reinterpret_cast<const char*>(built.bytes.data()), static_cast<std::streamsize>(built.bytes.size()));
    }
    return folder_ / (file + ".DB");
  }

  std::string read_text(const std::string& file) {
    const auto table = storage_->open(folder_.string(), file + ".DB", {});
    const auto cursor = table->cursor("");
    EXPECT_TRUE(cursor->first());
    return std::get<std::string>(cursor->record()[1]);
  }

  tessaro_test::TemporaryFolder temporary_{"language_driver"};
  fs::path folder_ = temporary_.path();
  std::unique_ptr<Storage> storage_ = make_paradox_storage();
};

TEST_F(LanguageDriverTest, EveryDriverOfTheListReadsAndWritesItsCodePage) {
  int n = 0;
  for (const LanguageDriver& driver : language_drivers()) {
    const std::string file = "T" + std::to_string(n++);
    const std::string text = sample_text(driver.code_page);
    const fs::path db = write_table(file, driver.code_page, driver.name, driver.sort_order, text);
    const std::string bytes = read_bytes(db);
    ASSERT_GT(bytes.size(), 0x6Cu);
    EXPECT_EQ(bytes[0x6A], 0) << driver.name;  // no code page in the header
    EXPECT_EQ(bytes[0x6B], 0) << driver.name;
    EXPECT_NE(bytes.find(encode_text(driver.code_page, text, "Text")), std::string::npos) << driver.name;
    EXPECT_EQ(read_text(file), text) << driver.name;

    // Written through the storage: the same code page, and the header still names none.
    const auto table = storage_->open(folder_.string(), file + ".DB", {});
    const std::string changed = text + "!";
    table->insert({std::int64_t{2}, changed}, "");
    const std::string after = read_bytes(db);
    EXPECT_NE(after.find(encode_text(driver.code_page, changed, "Text")), std::string::npos) << driver.name;
    EXPECT_EQ(after[0x6A], 0) << driver.name;
  }
}

// Bytes EB F8 BE F4 in a table of the Roman-8 driver without a header code page: Š½ƒ¶, where
// code page 437 (the old default) would give δ°╛⌠.
TEST_F(LanguageDriverTest, RomanEightTableWithoutHeaderCodePage) {
  const fs::path db = write_table("ROMAN", kRoman8, "BLROM800", 0x14, "Š½ƒ¶");
  ASSERT_NE(read_bytes(db).find("\xEB\xF8\xBE\xF4"), std::string::npos);
  EXPECT_EQ(read_text("ROMAN"), "Š½ƒ¶");
  // The sort order byte alone names the driver too.
  write_table("BYTE", kRoman8, "", 0x14, "Š½ƒ¶");
  EXPECT_EQ(read_text("BYTE"), "Š½ƒ¶");
}

TEST(CharacterSetChoice, HeaderThenDriverNameThenSortOrderByteThenDefault) {
  struct Case {
    int header;
    std::string_view name;
    std::uint8_t byte;
    int code_page;
    CharacterSetSource source;
  };
  const Case cases[] = {
      {850, "ascii", 0x00, 850, CharacterSetSource::Header},  // the header wins
      {1252, "BLROM800", 0x14, 1252, CharacterSetSource::Header},
      {0, "BLROM800", 0x14, kRoman8, CharacterSetSource::DriverName},
      {0, "blrom800", 0x00, kRoman8, CharacterSetSource::DriverName},  // names without regard to case
      {0, "ANSIINTL", 0x62, 1252, CharacterSetSource::DriverName},
      {0, "cyrr", 0xC0, 866, CharacterSetSource::DriverName},
      {0, "", 0x14, kRoman8, CharacterSetSource::SortOrderByte},
      {0, "", 0x62, 1252, CharacterSetSource::SortOrderByte},
      {0, "", 0x8F, 437, CharacterSetSource::Default},          // polish and ancyrr share it
      {0, "MYDRIVER", 0x62, 437, CharacterSetSource::Default},  // an unknown name is not second-guessed
      {0, "", 0x99, 437, CharacterSetSource::Default},
  };
  for (const Case& c : cases) {
    const CharacterSet set = choose_character_set(c.header, c.name, c.byte);
    EXPECT_EQ(set.code_page, c.code_page) << c.name << " " << int{c.byte};
    EXPECT_EQ(set.source, c.source) << c.name << " " << int{c.byte};
  }
  EXPECT_EQ(describe(choose_character_set(0, "BLROM800", 0x14)), "Roman-8 (from the language driver BLROM800)");
  EXPECT_EQ(describe(choose_character_set(1252, "ANSIINTL", 0x62)), "code page 1252 (from the header)");
}

}  // namespace
}  // namespace tessaro::paradox
