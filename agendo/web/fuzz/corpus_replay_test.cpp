// Runs the checked-in fuzz corpus through the fuzz targets' entry functions in the normal build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "agendo/web/fuzz/fuzz_entries.h"

namespace tessaro::agendo::web::fuzz {
namespace {

// A missing folder makes the iterator throw, which fails the test. The order of the files is
// unspecified, so no input may depend on an earlier one.
std::vector<std::filesystem::path> corpus(const char* name) {
  const auto folder = std::filesystem::path(TESSARO_SOURCE_DIR) / "agendo/web/fuzz/corpus" / name;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path());
  return files;
}

std::vector<std::uint8_t> bytes_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FuzzCorpusReplay, FormDecoder) {
  const auto files = corpus("form_decoder");
  // With an empty corpus the loop below would pass without running anything.
  ASSERT_FALSE(files.empty());
  // A failed check inside the entry function aborts the whole test program instead of reporting a
  // test failure, so later files and tests do not run.
  for (const auto& file : files) form_decoder_one_input(bytes_of(file));
}

TEST(FuzzCorpusReplay, TemplateFill) {
  const auto files = corpus("template_fill");
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) template_fill_one_input(bytes_of(file));
}

}  // namespace
}  // namespace tessaro::agendo::web::fuzz
