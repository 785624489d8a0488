// The writer checked against a model (writer_model.h): seeded random streams of operations with
// power cuts, for a bounded time (TESSARO_MODEL_SECONDS, 20 by default; longer by hand), and the
// fuzz corpus replayed. Tables without memos are read back by pxlib too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "paradox/table_facts.h"
#include "tests/durability/writer_model.h"
#include "tests/support/temporary_folder.h"

namespace tessaro::durability_test {
namespace {

namespace fs = std::filesystem;

// Feeds byte streams to run_writer_model and turns each problem in its report into a test failure.
// The bytes come from a seeded generator until a time budget runs out, or from the files of the
// fuzz corpus. Both tests pick the table shape themselves, from the seed or from a file's first
// byte. Where pxlib's dump program is built in, the table each random run leaves on disk is also
// compared with pxlib's reading of it.
double budget_seconds() {
  const char* text = std::getenv("TESSARO_MODEL_SECONDS");
  return text != nullptr ? std::atof(text) : 20.0;
}

// The same seed gives the same bytes on every run, so the seed named in a failure is enough to
// repeat it.
std::vector<std::uint8_t> random_input(std::uint64_t seed, std::size_t size) {
  std::mt19937_64 random(seed);
  std::vector<std::uint8_t> bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

#ifdef PXLIB_DUMP_PROGRAM
// pxlib's reading of a table as CSV, next to ours.
void expect_pxlib_reads_the_same(const fs::path& table) {
  // Standard error is joined to the output, so a message from the dump program shows up in the
  // failure text.
  const std::string command = std::string(PXLIB_DUMP_PROGRAM) + " '" + table.string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string theirs;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) theirs.append(buffer, n);
  ASSERT_EQ(::pclose(pipe), 0) << theirs;
  std::ostringstream ours;
  paradox::dump_csv(table, ours, {});
  EXPECT_EQ(theirs, ours.str());
}
#endif

TEST(WriterModel, RandomOperationsWithPowerCutsMatchTheOracle) {
  const auto start = std::chrono::steady_clock::now();
  const tessaro_test::TemporaryFolder temporary("writer_model");
  const fs::path kept = temporary.path() / "kept";
  std::size_t runs = 0, operations = 0, cuts = 0, kept_cuts = 0;
  for (std::uint64_t seed = 1;; ++seed) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Seeds 1 and 2 run whatever the budget, so both shapes are covered even with a budget of 0.
    if (seed > 2 && elapsed > budget_seconds()) break;
    // Shape follows seed % 2 and length seed % 4, so four seeds cover each pairing: 1 is memos and
    // short, 2 two keys and long, 3 memos and long, 4 two keys and short.
    const ModelShape shape = seed % 2 == 1 ? ModelShape::WithMemos : ModelShape::TwoKeyFields;
    fs::remove_all(kept);
    // Short runs and long ones (long enough for the .PX to grow a level).
    const ModelReport report = run_writer_model(random_input(seed, seed % 4 < 2 ? 1500 : 6000), shape, 10, kept);
    ++runs;
    operations += report.operations;
    cuts += report.power_cuts;
    kept_cuts += report.cut_operations_kept;
    for (const auto& problem : report.problems) ADD_FAILURE() << "seed " << seed << ": " << problem;
    if (!report.problems.empty()) break;
#ifdef PXLIB_DUMP_PROGRAM
    if (shape == ModelShape::TwoKeyFields) expect_pxlib_reads_the_same(kept / "MODELL.DB");
#endif
    // A failed ASSERT inside the pxlib helper only leaves the helper, so the loop has to ask for
    // the failure itself.
    if (::testing::Test::HasFailure()) break;
  }
  std::printf("  %zu runs, %zu operations, %zu power cuts (%zu cut operations found complete)\n", runs, operations,
              cuts, kept_cuts);
}

TEST(WriterModel, TheFuzzCorpusReplays) {
  const fs::path corpus = fs::path(TESSARO_SOURCE_DIR) / "tests/durability/fuzz/corpus/writer_model";
  ASSERT_TRUE(fs::exists(corpus)) << corpus;
  int inputs = 0;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.empty()) continue;
    // The first byte chooses the shape and only the rest is the operation stream. An empty file
    // has no such byte and is skipped above.
    const ModelShape shape = bytes[0] % 2 == 0 ? ModelShape::WithMemos : ModelShape::TwoKeyFields;
    const ModelReport report = run_writer_model(std::span<const std::uint8_t>(bytes).subspan(1), shape, 1);
    for (const auto& problem : report.problems) ADD_FAILURE() << entry.path().filename() << ": " << problem;
    ++inputs;
  }
  EXPECT_GT(inputs, 0);
}

}  // namespace
}  // namespace tessaro::durability_test
