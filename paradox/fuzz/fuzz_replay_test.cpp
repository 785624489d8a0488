// Replays the checked-in fuzzing corpus through the reader's fuzzing entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "paradox/fuzz/fuzz_reader.h"
#include "paradox/fuzz/fuzz_storage.h"
#include "tests/support/temporary_folder.h"

namespace tessaro::paradox {
namespace {

// fuzz_read_table swallows the errors expected of damaged input, so an entry fails this test only
// by another exception or a crash.
TEST(FuzzReplay, CorpusReadsWithoutFault) {
  const std::filesystem::path corpus = std::filesystem::path(TESSARO_SOURCE_DIR) / "paradox/fuzz/corpus";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    fuzz_read_table(bytes.data(), bytes.size());
    ++files;
  }
  // An empty corpus folder would otherwise pass without having read anything.
  EXPECT_GT(files, 0);
}

// The storage's corpus: damaged tables of every kind walked and changed as the pages do it.
TEST(FuzzReplay, StorageCorpusEndsInErrorsOrResults) {
  const std::filesystem::path corpus = std::filesystem::path(TESSARO_SOURCE_DIR) / "paradox/fuzz/corpus-storage";
  // One folder serves the whole corpus: fuzz_storage clears it before it writes the next table, so
  // no file of one entry is taken for part of another.
  const tessaro_test::TemporaryFolder temporary("storage-replay");
  const std::filesystem::path& folder = temporary.path();
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    // Names the corpus file in failure messages, as the loop runs many inputs inside one test.
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    fuzz_storage(bytes.data(), bytes.size(), folder);
    ++files;
  }
  // More than ten entries are demanded, so a corpus that has mostly gone missing is noticed too.
  EXPECT_GT(files, 10);
}

}  // namespace
}  // namespace tessaro::paradox
