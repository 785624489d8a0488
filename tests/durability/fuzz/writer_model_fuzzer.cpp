// libFuzzer target: the writer against its model (writer_model.h). The first byte picks the
// table's shape, the rest are the operations and their power cuts.
#include <cstdio>
#include <cstdlib>

#include "tests/durability/writer_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  using namespace tessaro::durability_test;
  const ModelShape shape = data[0] % 2 == 0 ? ModelShape::WithMemos : ModelShape::TwoKeyFields;
  const ModelReport report = run_writer_model(std::span<const std::uint8_t>(data + 1, size - 1), shape, 1);
  if (!report.problems.empty()) {
    for (const auto& problem : report.problems) std::fprintf(stderr, "writer model: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
