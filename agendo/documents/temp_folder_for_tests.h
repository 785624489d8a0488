#pragma once
// Test support: a real folder for document files, removed with its content at the end.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "office/office_tables.h"
#include "agendo/core/testing/module_fixture.h"
#include "tests/support/temporary_folder.h"

namespace tessaro::agendo::documents::testing {

class TempFolder {
 public:
  // `leaf` is created inside a fresh folder under the system's temp folder.
  explicit TempFolder(const std::string& leaf = "daten") : path_(root_.path() / leaf) {
    std::filesystem::create_directories(path_);
  }

  const std::filesystem::path& path() const { return path_; }
  // The folder as the settings give it: with a trailing separator.
  std::string data_folder() const { return path_.string() + "/"; }

  // Writes a file of `size` bytes (a repeating pattern) at `relative` inside the folder.
  std::filesystem::path write(const std::string& relative, std::size_t size) const {
    const auto file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>('a' + i % 26));
    return file;
  }

 private:
  tessaro_test::TemporaryFolder root_{"tessaro-docs"};
  std::filesystem::path path_;
};

// post.db with room for long Art values (the office's own tables may have them).
inline void documents_with_long_art(agendo::testing::ModuleFixture& fixture,
                                    const std::vector<agendo::testing::Row>& rows) {
  table::TableDef def = office::documents_table();
  for (table::FieldDef& field : def.fields)
    if (field.name == "Art") field.size = 40;
  fixture.create_table(fixture.folders().TableFolder, "post.db", def, rows);
}

}  // namespace tessaro::agendo::documents::testing
