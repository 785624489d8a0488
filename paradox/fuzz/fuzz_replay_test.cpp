// Replays the checked-in fuzzing corpus through the reader's fuzzing entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "paradox/fuzz/fuzz_reader.h"

namespace tessaro::paradox {
namespace {

TEST(FuzzReplay, CorpusReadsWithoutFault) {
  const std::filesystem::path corpus =
      std::filesystem::path(TESSARO_SOURCE_DIR) / "paradox/fuzz/corpus";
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
}  // namespace tessaro::paradox
