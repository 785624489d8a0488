#pragma once
// A model-based check of the engine's writer: a stream of operations (inserts, edits that keep or
// change the key, deletes, memos of every size) runs on a keyed table with secondary indexes on
// a simulated disk, with power cuts in the middle of operations now and then, and the same
// operations run on the table layer's memory storage (agendo/table/memory_storage.cpp) as the
// oracle. After every operation the engine's table holds what the oracle holds, in key order and
// in each index's order; an operation cut by the power is wholly there or wholly absent; and
// pdxtool's check passes. The operations come from bytes (a libFuzzer input, or a seeded random
// stream in the normal tests).
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace tessaro::durability_test {

enum class ModelShape {
  WithMemos,     // Long key, texts, a memo, a number; indexes on a text and on the number
  TwoKeyFields,  // Alpha + Short key, texts, a date; an index on a text (pxlib reads these)
};

struct ModelReport {
  std::vector<std::string> problems;  // empty: every check held
  std::size_t operations = 0;
  std::size_t power_cuts = 0;
  std::size_t cut_operations_kept = 0;  // operations cut by the power and found complete
  std::size_t records = 0;              // at the end
};

// Runs the operations `input` describes. `check_every`: pdxtool's check after every n-th
// operation (and always after a power cut and at the end). `keep_folder`: where the table's
// files go at the end on the real disk (empty: nowhere).
ModelReport run_writer_model(std::span<const std::uint8_t> input, ModelShape shape, int check_every,
                             const std::filesystem::path& keep_folder = {});

}  // namespace tessaro::durability_test
