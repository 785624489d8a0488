// Runs the checked-in filter corpus through the fuzz entry in the normal build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "agendo/table/fuzz/filter_fuzz_entry.h"

namespace tessaro::agendo::table::fuzz {
namespace {

TEST(FilterCorpusReplay, EveryInputCompilesOrFailsCleanly) {
  const auto folder = std::filesystem::path(TESSARO_SOURCE_DIR) / "agendo/table/fuzz/corpus/filter";
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    filter_one_input(bytes);
    ++replayed;
  }
  EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace tessaro::agendo::table::fuzz
