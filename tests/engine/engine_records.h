#pragma once
// The records the engine's multi-process tests write: each is made whole from its key, version
// and writer, so that a record torn by a killed writer would show.
#include <cstdint>
#include <string>

#include "agendo/table/value.h"

namespace tessaro::agendo::engine_test {

// Nr (key), Worker, Version, Text (an index "IText"), Notiz (a memo, long for some versions, so
// that the .MB takes part).
inline table::TableDef engine_table() {
  table::TableDef def;
  def.fields = {{"Nr", table::FieldType::Long, 0},
                {"Worker", table::FieldType::Short, 0},
                {"Version", table::FieldType::Long, 0},
                {"Text", table::FieldType::Alpha, 40},
                {"Notiz", table::FieldType::Memo, 20}};
  def.key_field_count = 1;
  def.indexes = {{"IText", {"Text"}, false}};
  def.block_size_kb = 1;
  return def;
}

inline std::string text_for(std::int64_t key, int version) {
  return "k" + std::to_string(key) + "v" + std::to_string(version);
}

inline std::string note_for(std::int64_t key, int version) {
  const std::string unit = text_for(key, version) + ";";
  std::string note;
  const int repeats = version % 3 == 0 ? 12 : 1;
  for (int i = 0; i < repeats; ++i) note += unit;
  return note;
}

inline table::Record record_for(std::int64_t key, int version, int worker) {
  return {key, std::int64_t{worker}, std::int64_t{version}, text_for(key, version), note_for(key, version)};
}

}  // namespace tessaro::agendo::engine_test
