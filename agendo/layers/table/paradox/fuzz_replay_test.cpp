// Replays the checked-in fuzzing corpus through the reader's fuzzing entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "agendo/layers/table/paradox/fuzz_reader.h"

namespace agendo::table::paradox {
namespace {

TEST(FuzzReplay, CorpusReadsWithoutFault) {
  const std::filesystem::path corpus =
      std::filesystem::path(TESSARO_SOURCE_DIR) / "agendo/layers/table/paradox/fuzz/corpus";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    fuzz_read_table(bytes.data(), bytes.size());
    ++files;
  }
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace agendo::table::paradox
