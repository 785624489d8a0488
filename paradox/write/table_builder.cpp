/*
 * Builds a complete Paradox table in memory from a definition and its records: the table file, a
 * primary index if it has a key, a blob file if blobs need one, and two files for each secondary
 * index. build_table checks the definition, numbers the auto-increment fields, encodes, sorts, and
 * only then lays the records out in blocks. That order matters, because the secondary index rows
 * store the block number each record ended up in. The first key of each block, gathered during
 * layout, feeds the index trees. The result is a list of file contents with their extensions.
 */
#include "paradox/write/table_builder.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <numeric>

#include "common/errors.h"
#include "common/text.h"
#include "paradox/write/blob_builder.h"
#include "paradox/format/code_page.h"
#include "paradox/format/collation.h"
#include "paradox/format/data_block.h"
#include "paradox/format/encryption.h"
#include "paradox/format/field_codec.h"
#include "paradox/format/file_names.h"
#include "paradox/format/header.h"
#include "paradox/write/index_builder.h"

namespace tessaro::paradox {
namespace {

// Ignores case and returns the first match, or -1. The duplicate check in validate_definition
// relies on getting the first one.
int field_index(const TableDef& def, std::string_view name) {
  for (std::size_t i = 0; i < def.fields.size(); ++i) {
    if (iequals(def.fields[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

// Fields lie back to back without padding: lengths 4, 10 and 2 give offsets 0, 4 and 14.
std::vector<FieldSlot> slots_of(const std::vector<FieldDef>& fields) {
  std::vector<FieldSlot> slots;
  int offset = 0;
  for (const auto& field : fields) {
    const int length = field_length(field.type, field.size);
    slots.push_back(FieldSlot{field, offset, length});
    offset += length;
  }
  return slots;
}

struct BlockLayout {
  std::vector<std::uint8_t> bytes;  // all blocks
  std::vector<IndexEntry> leaves;   // first key and count of each block
  // Runs parallel to the records passed in; block numbers start at 1.
  std::vector<std::uint16_t> block_of_record;
};

// Records (already encoded and ordered) into consecutive, chained blocks.
BlockLayout lay_out_blocks(const std::vector<std::vector<std::uint8_t>>& records, int record_size, int block_size,
                           int key_length, std::uint32_t key) {
  BlockLayout layout;
  const int per_block = records_per_block(block_size, record_size);
  // Rounds up: 7 records at 3 to a block need 3 blocks, the last holding one. No records give no
  // blocks, and so no leaves.
  const std::size_t blocks = (records.size() + per_block - 1) / per_block;
  // Block numbers are 16 bits wide and start at 1, so 0xFFFF is the highest.
  if (blocks > 0xFFFF) throw DatabaseError("table too large for its block size");
  layout.bytes.assign(blocks * block_size, 0);
  for (std::size_t b = 0; b < blocks; ++b) {
    std::span<std::uint8_t> block(layout.bytes.data() + b * block_size, block_size);
    const std::size_t first = b * per_block;
    const int count = static_cast<int>(std::min<std::size_t>(per_block, records.size() - first));
    BlockHeader head;
    // Index b is block number b + 1, so its neighbours are b and b + 2, and 0 ends the chain.
    // Three blocks get next 2, 3, 0 and prev 0, 1, 2.
    head.next = static_cast<std::uint16_t>(b + 1 < blocks ? b + 2 : 0);
    head.prev = static_cast<std::uint16_t>(b);
    head.last_record_offset = BlockHeader::offset_for(count, record_size);
    head.encode(block);
    for (int r = 0; r < count; ++r) {
      std::memcpy(block.data() + kBlockHeaderSize + static_cast<std::size_t>(r) * record_size,
                  records[first + r].data(), record_size);
      layout.block_of_record.push_back(static_cast<std::uint16_t>(b + 1));
    }
    IndexEntry entry;
    // Taken from the plain records, so the index is built from readable keys even when the block
    // itself is scrambled. Without key fields the key is empty.
    entry.key.assign(records[first].begin(), records[first].begin() + key_length);
    entry.block = static_cast<std::uint16_t>(b + 1);
    entry.count = static_cast<std::uint16_t>(count);
    layout.leaves.push_back(std::move(entry));
    // Has to come last, once header and records are in place. The block number goes into the
    // scrambling, and a key of 0 leaves the block plain.
    if (key != 0) scramble_block(block, key, static_cast<std::uint32_t>(b + 1));
  }
  return layout;
}

// Cuts at the last dot only: "a.b.db" becomes "a.b". A name without a dot is returned as it is.
std::string stem_of(const std::string& file_name) {
  const auto dot = file_name.rfind('.');
  return dot == std::string::npos ? file_name : file_name.substr(0, dot);
}

}  // namespace

// Must stay in step with sort_order_byte_for: the two values describe the same order in the
// header, and build_table uses both when the request names no sort order.
std::string sort_order_name_for(int code_page) {
  return code_page == 1252 ? "DBWINUS0" : code_page == kRoman8 ? "BLROM800" : "ascii";
}
std::uint8_t sort_order_byte_for(int code_page) {
  return code_page == 1252 ? 0x4C : code_page == kRoman8 ? 0x14 : 0x00;
}

// Throws DatabaseError at the first rule broken. build_table leans on these checks, for example
// when it takes the last slot, which needs at least one field, or uses the field numbers of an
// index without testing for -1.
void validate_definition(const TableDef& def) {
  if (def.fields.empty() || def.fields.size() > 255) throw DatabaseError("a table needs 1 to 255 fields");
  const int block_kb = def.block_size_kb;
  if (block_kb != 1 && block_kb != 2 && block_kb != 3 && block_kb != 4 && block_kb != 8 && block_kb != 16 &&
      block_kb != 32) {
    throw DatabaseError("invalid block size " + std::to_string(block_kb) + " KB");
  }
  if (!is_supported_code_page(def.code_page)) {
    throw DatabaseError("unsupported code page " + std::to_string(def.code_page));
  }
  int record_size = 0;
  for (std::size_t i = 0; i < def.fields.size(); ++i) {
    const auto& field = def.fields[i];
    if (field.name.empty() || field.name.size() > 25) throw DatabaseError("invalid field name '" + field.name + "'");
    // The lookup finds the first field of that name, so a repeated one gets an earlier number: for
    // "Id" and "ID", the second field finds 0 instead of 1.
    if (field_index(def, field.name) != static_cast<int>(i))
      throw DatabaseError("duplicate field name '" + field.name + "'");
    const int length = field_length(field.type, field.size);
    // A length of 0 is how field_length reports a type or size it does not accept.
    if (length == 0) throw DatabaseError("invalid type or size of field '" + field.name + "'");
    record_size += length;
  }
  // At least one record has to fit beside the block header, since lay_out_blocks divides by the
  // number of records per block.
  if (record_size > def.block_size_kb * 1024 - static_cast<int>(kBlockHeaderSize) || record_size > 0xFFFF) {
    throw DatabaseError("records too large for the block size");
  }
  if (def.key_field_count < 0 || def.key_field_count > static_cast<int>(def.fields.size())) {
    throw DatabaseError("invalid number of key fields");
  }
  // The key consists of the leading fields, so only the first key_field_count need checking.
  for (int i = 0; i < def.key_field_count; ++i) {
    if (is_blob_type(def.fields[i].type)) throw DatabaseError("a blob field cannot be a key field");
  }
  // This matches the sixteen suffixes, G0 to GF, that build_table can hand out by itself.
  if (def.indexes.size() > 16) throw DatabaseError("at most 16 secondary indexes");
  for (const auto& index : def.indexes) {
    if (def.key_field_count == 0) throw DatabaseError("secondary indexes need a primary key");
    if (index.name.empty() || index.fields.empty()) throw DatabaseError("invalid secondary index");
    for (const auto& name : index.fields) {
      const int at = field_index(def, name);
      if (at < 0) throw DatabaseError("index '" + index.name + "' names the unknown field '" + name + "'");
      if (is_blob_type(def.fields[at].type)) throw DatabaseError("index '" + index.name + "' names a blob field");
    }
  }
}

BuiltTable build_table(const BuildRequest& request) {
  const TableDef& def = request.def;
  validate_definition(def);
  // A key given in the request wins over the definition's password. The same key goes into each
  // file built below.
  const std::uint32_t key = request.key != 0 ? request.key : password_key(def.password);
  const int code_page = def.code_page;
  const auto slots = slots_of(def.fields);
  const int record_size = slots.back().offset + slots.back().length;
  const int block_size = def.block_size_kb * 1024;

  BuiltTable built;
  built.records = request.records;
  // Auto-increment numbers for NULL autoinc fields, above every stored one.
  std::int64_t highest = 0;
  // Records may be shorter than the field list here; they are brought to full length only in the
  // next loop.
  for (const auto& record : built.records) {
    for (std::size_t f = 0; f < def.fields.size() && f < record.size(); ++f) {
      if (def.fields[f].type != FieldType::AutoInc) continue;
      if (const auto* number = std::get_if<std::int64_t>(&record[f])) highest = std::max(highest, *number);
    }
  }
  // The larger of the two wins: with 41 as the highest stored number, a requested 10 gives 42 and
  // a requested 100 gives 100. The result is at least 1.
  std::int64_t next = std::max<std::int64_t>(request.next_autoinc, highest + 1);
  std::vector<std::vector<char>> numbered(built.records.size());  // autoinc fields given a number here
  for (std::size_t r = 0; r < built.records.size(); ++r) {
    auto& record = built.records[r];
    record.resize(def.fields.size());
    numbered[r].assign(def.fields.size(), 0);
    for (std::size_t f = 0; f < def.fields.size(); ++f) {
      if (def.fields[f].type != FieldType::AutoInc || !is_null(record[f])) continue;
      // 2147483647, the largest signed 32-bit number, can still be given out; the one after it
      // cannot.
      if (next > 2147483647) throw DatabaseError("auto-increment numbers exhausted");
      record[f] = next++;
      numbered[r][f] = 1;
    }
  }
  // A stored number at the top of the range leaves none for the next record, which a later
  // insert reports.
  built.next_autoinc = static_cast<std::uint32_t>(std::min<std::int64_t>(next, 2147483648));
  // Stored bytes are matched to records by position in the input, so there must be one for each
  // record or none at all.
  if (!request.stored.empty() && request.stored.size() != built.records.size()) {
    throw DatabaseError("stored records given for some records only");
  }

  // Encode (blobs into the .MB).
  BlobWriter blobs;
  std::vector<std::vector<std::uint8_t>> encoded(built.records.size(), std::vector<std::uint8_t>(record_size));
  for (std::size_t r = 0; r < built.records.size(); ++r) {
    const std::vector<std::uint8_t>* stored = request.stored.empty() ? nullptr : &request.stored[r];
    if (stored != nullptr && stored->size() != static_cast<std::size_t>(record_size)) {
      throw DatabaseError("a stored record of another size than the table's records");
    }
    for (std::size_t f = 0; f < slots.size(); ++f) {
      std::span<std::uint8_t> slot(encoded[r].data() + slots[f].offset, slots[f].length);
      const auto& field = slots[f].def;
      // Stored bytes are copied unchanged rather than encoded again from the value. Blobs are left
      // out because their pointers must fit the blob file being built now, and fields numbered
      // above because their stored bytes do not hold the new number.
      if (stored != nullptr && !is_blob_type(field.type) && !numbered[r][f]) {
        std::copy_n(stored->begin() + slots[f].offset, slots[f].length, slot.begin());
      } else if (is_blob_type(field.type)) {
        const std::string content = blob_content(field, built.records[r][f], code_page);
        const auto bytes =
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
        BlobPointer pointer;
        pointer.length = static_cast<std::uint32_t>(content.size());
        // The slot keeps its last kBlobPointerSize bytes for the pointer. If 10 bytes remain
        // besides it, content of 10 bytes stays in the record alone and 11 bytes go to the blob
        // file. Graphics go there at any size, unless empty.
        if (content.size() > slot.size() - kBlobPointerSize || field.type == FieldType::Graphic) {
          if (!content.empty()) pointer = blobs.add(bytes, field.type);
        }
        encode_blob(slot, bytes, pointer);
      } else {
        encode_value(field, built.records[r][f], slot, code_page);
      }
    }
  }
  // Key order.
  KeyOrder order;
  order.slots.assign(slots.begin(), slots.begin() + def.key_field_count);
  const std::string sort_name = request.sort_order_name.empty() ? sort_order_name_for(code_page)
                                                                : request.sort_order_name;
  order.kind = sort_kind_of(sort_name);
  order.code_page = code_page;
  int key_length = 0;
  for (const auto& slot : order.slots) key_length += slot.length;
  // Positions are sorted instead of records, so that values, encoded bytes and built.source can
  // follow one order. Keys 30, 10, 20 give 1, 2, 0: the first record written is input record 1.
  std::vector<std::size_t> permutation(encoded.size());
  std::iota(permutation.begin(), permutation.end(), 0);
  if (def.key_field_count > 0) {
    std::stable_sort(permutation.begin(), permutation.end(),
                     [&](std::size_t a, std::size_t b) { return compare_keys(order, encoded[a], encoded[b]) < 0; });
    // After sorting, equal keys stand side by side, so comparing neighbours finds any duplicate.
    // Equality is that of the sort order, not of the bytes.
    for (std::size_t i = 1; i < permutation.size(); ++i) {
      if (compare_keys(order, encoded[permutation[i - 1]], encoded[permutation[i]]) == 0) {
        throw KeyViolation("key violation: two records with the same key");
      }
    }
  }
  built.source = permutation;
  built.records_per_block = records_per_block(block_size, record_size);
  {
    std::vector<std::vector<std::uint8_t>> sorted_bytes;
    std::vector<Record> sorted_records;
    // Each position occurs once in the permutation, so moving the elements out is enough and none
    // is read again.
    for (const auto i : permutation) {
      sorted_bytes.push_back(std::move(encoded[i]));
      sorted_records.push_back(std::move(built.records[i]));
    }
    encoded = std::move(sorted_bytes);
    built.records = std::move(sorted_records);
  }
  // Scrambling happens in the layout's own copy; the encoded records stay plain for the index rows
  // further down.
  const BlockLayout layout = lay_out_blocks(encoded, record_size, block_size, key_length, key);

  FileHeader h;
  h.record_size = static_cast<std::uint16_t>(record_size);
  h.file_type = def.key_field_count > 0 ? FileType::KeyedTable : FileType::UnkeyedTable;
  h.block_size_kb = static_cast<std::uint8_t>(def.block_size_kb);
  h.record_count = static_cast<std::uint32_t>(encoded.size());
  // There is one leaf per block, so the number of leaves is the number of blocks. A newly built
  // table has no free blocks, hence both counts agree.
  h.file_blocks = h.blocks_in_use = static_cast<std::uint16_t>(layout.leaves.size());
  h.first_block = layout.leaves.empty() ? 0 : 1;
  h.last_block = static_cast<std::uint16_t>(layout.leaves.size());
  h.key_field_count = static_cast<std::uint16_t>(def.key_field_count);
  h.key = key;
  // Byte and name have to come from the same source: both from the request if it names an order,
  // otherwise both from the code page.
  h.sort_order = request.sort_order_name.empty() ? sort_order_byte_for(code_page) : request.sort_order;
  h.version = 12;
  // The header holds the number before the next one: 41 when 42 is next. As next is at least 1,
  // this does not wrap.
  h.autoinc = built.next_autoinc - 1;
  h.code_page = static_cast<std::uint16_t>(code_page);
  // Roman8 is not declared in the header even if the request asks for a declaration.
  h.code_page_in_header = request.declare_code_page && code_page != kRoman8;
  h.update_time = static_cast<std::uint32_t>(std::time(nullptr));
  h.fields = def.fields;
  for (const auto& slot : slots) h.field_lengths.push_back(slot.length);
  h.table_name = request.table_file_name;
  h.sort_order_name = sort_name;
  std::vector<std::uint8_t> db = encode_header(h);
  db.insert(db.end(), layout.bytes.begin(), layout.bytes.end());
  built.files.push_back(BuiltFile{"DB", std::move(db)});

  const std::string stem = to_upper_ascii(stem_of(request.table_file_name));
  if (def.key_field_count > 0) {
    IndexTreeSpec spec;
    spec.file_type = FileType::PrimaryIndex;
    // The tree's key fields carry type and length but no name, in the order in which the leaf keys
    // hold them.
    for (const auto& slot : order.slots) {
      spec.key_fields.push_back(FieldDef{"", slot.def.type, slot.def.size});
      spec.key_lengths.push_back(slot.length);
    }
    spec.block_size_kb = static_cast<std::uint8_t>(def.block_size_kb);
    spec.key = key;
    spec.sort_order = h.sort_order;
    spec.code_page = h.code_page;
    spec.table_name = stem + ".PX";
    built.files.push_back(BuiltFile{"PX", build_index_tree(spec, layout.leaves)});
  }
  if (!blobs.empty()) built.files.push_back(BuiltFile{"MB", blobs.finish(key)});

  // Secondary indexes: a data file of (index fields, key fields, block number) in index order,
  // and its tree.
  for (std::size_t n = 0; n < def.indexes.size(); ++n) {
    const IndexDef& index = def.indexes[n];
    std::vector<int> columns;
    for (const auto& name : index.fields) columns.push_back(field_index(def, name));
    // Key fields the index does not name itself are added after its own. With key fields 0 and 1,
    // an index on fields 3 and 1 gives the columns 3, 1, 0. As the whole key is included, rows
    // with equal index fields can still be told apart.
    for (int k = 0; k < def.key_field_count; ++k) {
      if (std::find(columns.begin(), columns.end(), k) == columns.end()) columns.push_back(k);
    }
    std::vector<FieldDef> x_fields;
    for (const int c : columns) x_fields.push_back(def.fields[c]);
    x_fields.push_back(FieldDef{"Blk Num", FieldType::Short, 0});
    const auto x_slots = slots_of(x_fields);
    const int x_record_size = x_slots.back().offset + x_slots.back().length;
    std::vector<std::vector<std::uint8_t>> rows;
    // The encoded records are in their final order here, so position r matches block_of_record[r].
    for (std::size_t r = 0; r < encoded.size(); ++r) {
      std::vector<std::uint8_t> row(x_record_size, 0);
      for (std::size_t c = 0; c < columns.size(); ++c) {
        // Copies the encoded bytes as they are; the field definitions are the same, so source and
        // target lengths agree.
        std::memcpy(row.data() + x_slots[c].offset, encoded[r].data() + slots[columns[c]].offset, x_slots[c].length);
      }
      encode_value(x_slots.back().def, Value{static_cast<std::int64_t>(layout.block_of_record[r])},
                   std::span<std::uint8_t>(row.data() + x_slots.back().offset, 2), code_page);
      rows.push_back(std::move(row));
    }
    KeyOrder x_order;
    // The last slot, the block number, is left out, so it neither affects the order nor enters the
    // tree's keys.
    x_order.slots.assign(x_slots.begin(), x_slots.end() - 1);
    // A case-insensitive index sorts by the international order; other indexes follow the table's
    // own.
    x_order.kind = index.case_insensitive ? SortKind::International : order.kind;
    x_order.code_page = code_page;
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const auto& a, const auto& b) { return compare_keys(x_order, a, b) < 0; });
    int x_key_length = 0;
    for (const auto& slot : x_order.slots) x_key_length += slot.length;
    const BlockLayout x_layout = lay_out_blocks(rows, x_record_size, block_size, x_key_length, key);
    std::string suffix = n < request.index_suffixes.size() ? request.index_suffixes[n] : "";
    if (suffix.empty()) {
      for (char digit : std::string("0123456789ABCDEF")) {
        suffix = std::string("G") + digit;
        // Suffixes asked for by any index are kept free, even if that index comes later. If the
        // second index asks for G0, a first one without a suffix gets G1.
        const bool taken = std::find(request.index_suffixes.begin(), request.index_suffixes.end(), suffix) !=
                           request.index_suffixes.end();
        const bool built_already = std::any_of(built.files.begin(), built.files.end(), [&](const BuiltFile& f) {
          return f.extension == index_data_extension(suffix);
        });
        if (!taken && !built_already) break;
      }
    }
    const bool named = is_named_index_suffix(suffix);
    // Starts from the table's header, so that encryption key, block size, code page and the like
    // carry over. What differs for the index file has to be set again below, including the field
    // lengths, which would otherwise be appended to the table's.
    FileHeader xh = h;
    xh.file_type = named ? FileType::NamedSecondaryDataInc : FileType::SecondaryDataInc;
    xh.record_size = static_cast<std::uint16_t>(x_record_size);
    xh.record_count = static_cast<std::uint32_t>(rows.size());
    xh.file_blocks = xh.blocks_in_use = static_cast<std::uint16_t>(x_layout.leaves.size());
    xh.first_block = x_layout.leaves.empty() ? 0 : 1;
    xh.last_block = static_cast<std::uint16_t>(x_layout.leaves.size());
    // The block number field at the end does not count as a key field.
    xh.key_field_count = static_cast<std::uint16_t>(x_fields.size() - 1);
    // Numbers the index's first field within the table, counting from 1: column 3 is stored as 4.
    xh.index_field_number = static_cast<std::uint8_t>(columns[0] + 1);
    xh.header_size = 0x800;
    xh.fields = x_fields;
    xh.field_lengths.clear();
    for (const auto& slot : x_slots) xh.field_lengths.push_back(slot.length);
    xh.table_name = stem + "." + index_data_extension(suffix);
    // Names the order the rows were actually sorted in, which can differ from the table's when the
    // index ignores case.
    xh.sort_order_name = x_order.kind == SortKind::International ? "ANSIINTL" : h.sort_order_name;
    xh.index_name = named ? index.name : "";
    std::vector<std::uint8_t> x = encode_header(xh);
    x.insert(x.end(), x_layout.bytes.begin(), x_layout.bytes.end());
    built.files.push_back(BuiltFile{index_data_extension(suffix), std::move(x)});

    IndexTreeSpec spec;
    spec.file_type = named ? FileType::NamedSecondaryTree : FileType::SecondaryTree;
    for (const auto& slot : x_order.slots) {
      spec.key_fields.push_back(FieldDef{"", slot.def.type, slot.def.size});
      spec.key_lengths.push_back(slot.length);
    }
    spec.block_size_kb = static_cast<std::uint8_t>(def.block_size_kb);
    spec.key = key;
    spec.sort_order = h.sort_order;
    spec.code_page = h.code_page;
    spec.table_name = stem + "." + index_tree_extension(suffix);
    // Built from the leaves of the index's data file, so the tree leads to blocks of that file;
    // the block number in the row found there leads on to the table.
    built.files.push_back(BuiltFile{index_tree_extension(suffix), build_index_tree(spec, x_layout.leaves)});
  }
  return built;
}

}  // namespace tessaro::paradox
