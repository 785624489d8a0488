/*
 * Cuts one fuzz input into a table, an index and a .MB, opens them from memory and reads them
 * through the table, index tree and secondary index readers. exercise does the reading;
 * fuzz_read_table wraps it and swallows the two error types that damaged input may raise, so
 * whatever else escapes counts as a failure. fuzz_input makes the same layout from whole files.
 */
#include "paradox/fuzz/fuzz_reader.h"

#include <algorithm>

#include "common/byte_order.h"
#include "common/errors.h"
#include "paradox/read/index_tree.h"
#include "paradox/read/secondary_index.h"
#include "paradox/read/table_file.h"

namespace tessaro::paradox {
namespace {

std::unique_ptr<FileSource> part(const char* name, const std::uint8_t* data, std::size_t size) {
  return memory_file_source(name, std::vector<std::uint8_t>(data, data + size));
}

void exercise(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return;
  const std::span<const std::uint8_t> lengths(data, 4);
  // Each length is cut to the bytes that are left, so an input of four bytes or more can be split
  // whatever its length words say. For size 20 and lengths 10 and 100, the .DB gets 10 bytes, the
  // index min(100, 6) = 6 and the .MB none.
  const std::size_t db_size = std::min<std::size_t>(get_u16(lengths, 0), size - 4);
  const std::size_t index_size = std::min<std::size_t>(get_u16(lengths, 2), size - 4 - db_size);
  const std::uint8_t* db_bytes = data + 4;
  const std::uint8_t* index_bytes = db_bytes + db_size;
  const std::uint8_t* mb_bytes = index_bytes + index_size;
  const std::size_t mb_size = size - 4 - db_size - index_size;

  TableFile db(part("FUZZ.DB", db_bytes, db_size), mb_size > 0 ? part("FUZZ.MB", mb_bytes, mb_size) : nullptr);
  // The leading key_length bytes of each record in chain order, copied because they are used after
  // the block they came from is gone.
  std::vector<std::vector<std::uint8_t>> keys;
  for (const auto number : db.chain()) {
    const DataBlock block = db.read_block(number);
    for (int r = 0; r < block.records; ++r) {
      db.decode(block.record(r));
      const auto bytes = block.record(r);
      keys.emplace_back(bytes.begin(), bytes.begin() + db.key_length());
    }
  }
  if (index_size == 0 || db.key_length() == 0) return;
  auto index = std::make_unique<TableFile>(part("FUZZ.PX", index_bytes, index_size), nullptr, db.key());
  if (index->header().is_index_tree()) {
    IndexTreeReader tree(std::move(index), db);
    tree.leaf_entries();
    // Searches the tree with a zero-filled key on one field, then with the last record's key on
    // the full number of key slots.
    std::vector<std::uint8_t> key(db.record_size(), 0);
    tree.find_block(key, 1);
    if (!keys.empty()) tree.find_block(keys.back(), static_cast<int>(db.key_order().slots.size()));
  } else {
    read_index_definition(*index, db);
    order_from_index(*index, db, std::vector<std::span<const std::uint8_t>>(keys.begin(), keys.end()));
  }
}

}  // namespace

void fuzz_read_table(const std::uint8_t* data, std::size_t size) {
  try {
    exercise(data, size);
  } catch (const DatabaseError&) {
  } catch (const ConversionError&) {
  }
}

// Only two lengths are stored, each in 16 bits, so the .DB and the index must stay below 64 KB to
// be split again at the same places; the .MB takes the rest and has no such limit.
std::vector<std::uint8_t> fuzz_input(const std::vector<std::uint8_t>& db, const std::vector<std::uint8_t>& index,
                                     const std::vector<std::uint8_t>& mb) {
  std::vector<std::uint8_t> out;
  out.reserve(4 + db.size() + index.size() + mb.size());
  append_u16(out, static_cast<std::uint16_t>(db.size()));
  append_u16(out, static_cast<std::uint16_t>(index.size()));
  out.insert(out.end(), db.begin(), db.end());
  out.insert(out.end(), index.begin(), index.end());
  out.insert(out.end(), mb.begin(), mb.end());
  return out;
}

}  // namespace tessaro::paradox
