/*
 * Writes one fuzz input out as the files of a table and drives that table through the storage.
 * fuzz_storage splits the input, opens the table, walks and searches it, applies up to eight
 * changes and walks it again, so the last walk meets what the changes left behind. The walks, the
 * search and each change run in a tolerate of their own, so an expected error in one does not keep
 * the later ones from running; an error on opening ends the input.
 */
#include "paradox/fuzz/fuzz_storage.h"

#include <fstream>
#include <optional>
#include <vector>

#include "common/byte_order.h"
#include "common/errors.h"
#include "paradox/storage.h"

namespace tessaro::paradox {
namespace {

namespace fs = std::filesystem;

// The order here is the order of the length words and of the parts in the input;
// storage_fuzz_input has to list its files the same way.
constexpr const char* kExtensions[] = {"DB", "PX", "XG0", "YG0", "MB"};

void write_part(const fs::path& file, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// The reads in place that the lists make, of every field (and of one past the last).
void read_in_place(const Cursor& cursor, int fields) {
  std::size_t read = 0;
  std::vector<int> all(static_cast<std::size_t>(fields) + 1);
  for (int field = 0; field <= fields; ++field) {
    all[static_cast<std::size_t>(field)] = field;
    if (const auto text = cursor.stored_text(field)) read += text->bytes.size();
    if (const auto number = cursor.stored_integer(field)) read += number->null ? 0 : 1;
  }
  std::vector<std::optional<StoredText>> texts(all.size());
  cursor.stored_texts(all, texts);
  for (const auto& text : texts) read += text ? text->bytes.size() : 0;
  // The volatile store makes the sum count as used, so the optimizer cannot drop the values read
  // above.
  volatile std::size_t sink = read;
  (void)sink;
}

// Every walk the pages make, without a bound of its own.
void walk(StoredTable& table, std::string_view index) {
  auto cursor = table.cursor(index);
  const int fields = static_cast<int>(table.definition().fields.size());
  for (bool on = cursor->first(); on; on = cursor->next()) {
    cursor->record();
    read_in_place(*cursor, fields);
  }
  for (bool on = cursor->last(); on; on = cursor->prior()) cursor->value(0);
}

// A record like the first one (or all NULL), its leading field changed by `seed`.
Record variant(StoredTable& table, std::uint8_t seed) {
  // Changes the first field of an integer or Alpha type and leaves the others. Seed 4 on a leading
  // Long gives 4 * 7 + 0 = 28; seed 30 on a leading Alpha gives 'A' + 30 % 26, "E". Without such a
  // field the record comes back unchanged.
  const TableDef& def = table.definition();
  Record record(def.fields.size());
  auto cursor = table.cursor("");
  if (cursor->first()) record = cursor->record();
  for (std::size_t f = 0; f < def.fields.size(); ++f) {
    switch (def.fields[f].type) {
      case FieldType::Short:
      case FieldType::Long:
      case FieldType::AutoInc: record[f] = std::int64_t{seed} * 7 + static_cast<std::int64_t>(f); return record;
      case FieldType::Alpha: record[f] = std::string(1, static_cast<char>('A' + seed % 26)); return record;
      default: continue;
    }
  }
  return record;
}

void change(StoredTable& table, std::uint8_t op) {
  // The byte serves twice: its remainder by 4 picks the action and the whole value seeds the new
  // record. Byte 5 gives 5 % 4 = 1, an update of the first record with variant 5. Where the table
  // has too few records for the action, nothing happens.
  auto cursor = table.cursor("");
  switch (op % 4) {
    case 0: table.insert(variant(table, op), ""); break;
    case 1:
      if (cursor->first()) table.update(*cursor, variant(table, op), "");
      break;
    case 2:
      if (cursor->last()) table.remove(*cursor, "");
      break;
    case 3:
      if (cursor->first() && cursor->next()) table.remove(*cursor, "");
      break;
  }
}

// Exceptions of other types pass through and stop the run, which is how the fuzzer gets to see
// them.
template <typename Action>
void tolerate(Action action) {
  try {
    action();
  } catch (const DatabaseError&) {
  } catch (const ConversionError&) {
  }
}

}  // namespace

void fuzz_storage(const std::uint8_t* data, std::size_t size, const fs::path& folder) {
  constexpr std::size_t kParts = std::size(kExtensions);
  if (size < 2 * kParts) return;
  std::error_code ignored;
  // Files of the previous input must go first: a part of length 0 is not written, so an old .PX or
  // .MB would otherwise be opened with the new .DB.
  for (const auto& entry : fs::directory_iterator(folder, ignored)) fs::remove(entry.path(), ignored);
  std::size_t at = 2 * kParts;
  for (std::size_t part = 0; part < kParts; ++part) {
    // Cut to what is left, so `at` cannot pass the end of the input however large the length words
    // are.
    const std::size_t length = std::min<std::size_t>(get_u16({data, size}, 2 * part), size - at);
    if (length > 0) write_part(folder / (std::string("FUZZ.") + kExtensions[part]), data + at, length);
    at += length;
  }
  const std::uint8_t* changes = data + at;
  // Bytes after the eighth change are ignored, which bounds the work done for one input.
  const std::size_t change_count = std::min<std::size_t>(size - at, 8);
  tolerate([&] {
    const auto storage = make_paradox_storage();
    const auto table = storage->open(folder.string(), "FUZZ.DB", {});
    tolerate([&] { walk(*table, ""); });
    for (const auto& index : table->definition().indexes) tolerate([&] { walk(*table, index.name); });
    tolerate([&] {
      auto cursor = table->cursor("");
      // The search takes its value from a stored record, so it needs a key and at least one
      // record. It gives only the first key field, which on a longer key is a search by part of
      // the key.
      if (table->definition().key_field_count > 0 && cursor->first()) {
        const Record first = cursor->record();
        cursor->seek(std::span<const Value>(first).first(1), SeekMode::Exact);
        cursor->seek(std::span<const Value>(first).first(1), SeekMode::AtOrAfter);
      }
    });
    for (std::size_t i = 0; i < change_count; ++i) {
      tolerate([&] { change(*table, changes[i]); });
    }
    tolerate([&] { walk(*table, ""); });
  });
}

// The lengths are 16 bits wide, so a file has to stay below 64 KB for fuzz_storage to cut it out
// whole; the changes carry no length and simply follow the last file.
std::vector<std::uint8_t> storage_fuzz_input(const StorageFuzzFiles& files, const std::vector<std::uint8_t>& changes) {
  const std::vector<const std::vector<std::uint8_t>*> parts = {&files.db, &files.px, &files.xg0, &files.yg0, &files.mb};
  std::vector<std::uint8_t> out;
  for (const auto* part : parts) {
    append_u16(out, static_cast<std::uint16_t>(part->size()));
  }
  for (const auto* part : parts) out.insert(out.end(), part->begin(), part->end());
  out.insert(out.end(), changes.begin(), changes.end());
  return out;
}

}  // namespace tessaro::paradox
