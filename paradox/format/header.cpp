/*
 * Turns the header area at the start of a table or index file into a FileHeader and back. Decoding
 * reads the fixed part, then the data header where there is one, then walks the variable part with
 * a running offset, so each section must be stepped over exactly for the next to be found.
 * Encoding works out the size first and writes the same sections in the same order. A change to
 * the layout has to be made in both functions.
 */
#include "paradox/format/header.h"

#include <algorithm>
#include <cstring>

#include "common/byte_order.h"
#include "paradox/format/code_page.h"
#include "paradox/format/language_driver.h"

namespace tessaro::paradox {
namespace {

struct TypeInfo {
  FieldType type;
  std::uint8_t code;
  int fixed_length;  // 0 = the size gives the length
};

// Searched by type and by code with the first match winning, so neither column may hold a
// duplicate.
constexpr TypeInfo kTypes[] = {
    {FieldType::Alpha, 0x01, 0},         {FieldType::Date, 0x02, 4},      {FieldType::Short, 0x03, 2},
    {FieldType::Long, 0x04, 4},          {FieldType::Currency, 0x05, 8},  {FieldType::Number, 0x06, 8},
    {FieldType::Logical, 0x09, 1},       {FieldType::Memo, 0x0C, 0},      {FieldType::Blob, 0x0D, 0},
    {FieldType::FormattedMemo, 0x0E, 0}, {FieldType::Ole, 0x0F, 0},       {FieldType::Graphic, 0x10, 0},
    {FieldType::Time, 0x14, 4},          {FieldType::Timestamp, 0x15, 8}, {FieldType::AutoInc, 0x16, 4},
    {FieldType::Bcd, 0x17, 17},          {FieldType::Bytes, 0x18, 0},
};

const TypeInfo* info_of(FieldType type) {
  for (const auto& info : kTypes) {
    if (info.type == type) return &info;
  }
  return nullptr;
}

bool is_blob(FieldType type) {
  return type == FieldType::Memo || type == FieldType::Blob || type == FieldType::FormattedMemo ||
         type == FieldType::Ole || type == FieldType::Graphic;
}

int table_name_length(std::uint8_t version) { return version >= 12 ? 261 : 79; }

bool valid_block_size(int kb) { return kb == 1 || kb == 2 || kb == 3 || kb == 4 || kb == 8 || kb == 16 || kb == 32; }

// A NUL-terminated text at `at`, not beyond `end`; nullopt when unterminated.
bool read_name(std::span<const std::uint8_t> bytes, std::size_t& at, std::size_t end, std::string& out) {
  // On success `at` is just past the NUL, ready for the next name. Without a NUL the result is
  // false, but `out` keeps the bytes read up to `end`.
  out.clear();
  while (at < end) {
    const auto c = bytes[at++];
    if (c == 0) return true;
    out += static_cast<char>(c);
  }
  return false;
}

}  // namespace

// A Bcd size is the number of decimals, 0 to 32, and does not change the length of 17. A blob
// field needs at least the 10 bytes of its pointer: size 10 keeps no leading bytes of the value,
// size 30 keeps 20.
int field_length(FieldType type, int size) {
  const TypeInfo* info = info_of(type);
  if (info == nullptr) return 0;
  if (info->fixed_length != 0) {
    if (type == FieldType::Bcd) return (size >= 0 && size <= 32) ? 17 : 0;
    return info->fixed_length;
  }
  if (type == FieldType::Alpha) return (size >= 1 && size <= 255) ? size : 0;
  if (type == FieldType::Bytes) return (size >= 1 && size <= 255) ? size : 0;
  if (is_blob(type)) return (size >= 10 && size <= 250) ? size : 0;
  return 0;
}

std::uint8_t type_code(FieldType type) {
  const TypeInfo* info = info_of(type);
  return info ? info->code : 0;
}

bool type_from_code(std::uint8_t code, FieldType& type) {
  for (const auto& info : kTypes) {
    if (info.code == code) {
      type = info.type;
      return true;
    }
  }
  return false;
}

FileHeader decode_header(std::span<const std::uint8_t> bytes, const std::string& file) {
  FilePlace place{file, -1, -1};
  const auto fail = [&](std::size_t offset, const std::string& what) {
    place.offset = static_cast<std::int64_t>(offset);
    throw_corrupt(place, what);
  };
  // This check covers all the reads of the fixed part below, which go without their own.
  if (bytes.size() < kFixedHeaderSize) fail(0, "the file is shorter than a header");
  FileHeader h;
  h.record_size = get_u16(bytes, 0x00);
  h.header_size = get_u16(bytes, 0x02);
  if (bytes[0x04] > 8) fail(0x04, "unknown file type " + std::to_string(bytes[0x04]));
  h.file_type = static_cast<FileType>(bytes[0x04]);
  h.block_size_kb = bytes[0x05];
  if (!valid_block_size(h.block_size_kb)) {
    fail(0x05, "invalid block size " + std::to_string(h.block_size_kb) + " KB");
  }
  h.record_count = get_u32(bytes, 0x06);
  h.blocks_in_use = get_u16(bytes, 0x0A);
  h.file_blocks = get_u16(bytes, 0x0C);
  h.first_block = get_u16(bytes, 0x0E);
  h.last_block = get_u16(bytes, 0x10);
  h.index_field_number = bytes[0x15];
  h.index_root = get_u16(bytes, 0x1E);
  h.index_levels = bytes[0x20];
  const std::uint16_t field_count = get_u16(bytes, 0x21);
  h.key_field_count = get_u16(bytes, 0x23);
  const std::uint32_t old_key = get_u32(bytes, 0x25);
  h.sort_order = bytes[0x29];
  h.version = bytes[0x39];
  h.autoinc = get_u32(bytes, 0x49);
  h.first_free_block = get_u16(bytes, 0x4D);
  if (h.version < 3 || h.version > 15) fail(0x39, "unknown version " + std::to_string(h.version));
  if (field_count == 0 || field_count > 1024) fail(0x21, "invalid number of fields");
  if (h.key_field_count > field_count) fail(0x23, "more key fields than fields");
  if (h.header_size < kFixedHeaderSize) fail(0x02, "invalid header size");
  // Six bytes of a block are not available to records, so a record in a 2 KB block has at most
  // 2042 bytes.
  if (h.record_size == 0 || h.record_size > h.block_size() - 6) fail(0x00, "invalid record size");

  const std::size_t end = std::min<std::size_t>(bytes.size(), h.header_size);
  std::size_t at = kFixedHeaderSize;
  std::uint16_t header_code_page = 0;
  // The marker only says that the key is at 0x5C and must not be taken for a key. The real one is
  // read once the data header is known to be complete.
  h.key = old_key == kKeyInDataHeader ? 0 : old_key;
  if (h.has_data_header()) {
    if (end < kDataHeaderEnd) fail(kFixedHeaderSize, "the header is cut short");
    if (old_key == kKeyInDataHeader) h.key = get_u32(bytes, 0x5C);
    h.update_time = get_u32(bytes, 0x60);
    header_code_page = get_u16(bytes, 0x6A);
    at = kDataHeaderEnd;
  }
  // The character set: the header's code page, else the one the language driver implies. The
  // driver's name follows the field names, which are decoded once it is known.
  const auto choose_code_page = [&] {
    h.code_page_in_header = header_code_page != 0;
    h.code_page =
        static_cast<std::uint16_t>(choose_character_set(header_code_page, h.sort_order_name, h.sort_order).code_page);
  };
  // No driver name has been read yet, so this choice rests on the header's code page and the sort
  // order byte. It is final for index trees, which return before the second call.
  choose_code_page();
  if (at + 2 * field_count > end) fail(at, "the field descriptions run past the header");
  int total = 0;
  for (int i = 0; i < field_count; ++i) {
    FieldDef field;
    const std::uint8_t code = bytes[at + 2 * i];
    const std::uint8_t size = bytes[at + 2 * i + 1];
    if (!type_from_code(code, field.type)) {
      fail(at + 2 * i, "unknown field type code " + std::to_string(code));
    }
    const TypeInfo* info = info_of(field.type);
    // For a fixed-length type the size byte only repeats the length (4 for a Long), so it is
    // checked below and not kept. Bcd keeps it as the number of decimals.
    field.size = field.type == FieldType::Bcd ? size : (info->fixed_length != 0 ? 0 : size);
    const int length = field_length(field.type, field.type == FieldType::Bcd ? size : size);
    if (length == 0 || (info->fixed_length != 0 && field.type != FieldType::Bcd && size != info->fixed_length)) {
      fail(at + 2 * i, "invalid size " + std::to_string(size) + " of field " + std::to_string(i + 1));
    }
    total += length;
    h.fields.push_back(field);
    h.field_lengths.push_back(length);
  }
  // A tree record carries 6 bytes beyond its fields: with a single Long key of 4 bytes,
  // record_size must be 10.
  const int expected = h.is_index_tree() ? h.record_size - 6 : h.record_size;
  if (total != expected) fail(0x00, "the record size does not match the fields");
  // Skips the type and size pairs and the table name pointer, then the field name pointers. With
  // three fields and a data header, the table name starts at 0x78 + 6 + 4 + 12 = 0x8E.
  at += 2 * field_count + 4;
  if (!h.is_index_tree()) at += 4 * field_count;
  const std::size_t name_length = table_name_length(h.version);
  if (at + name_length > end) fail(at, "the table name runs past the header");
  {
    std::size_t p = at;
    read_name(bytes, p, at + name_length, h.table_name);
  }
  at += name_length;
  if (h.is_index_tree()) return h;
  for (auto& field : h.fields) {
    if (!read_name(bytes, at, end, field.name)) fail(at, "the field names run past the header");
  }
  at += 2 * field_count;
  // The names at the end are optional: a header that stops here leaves them empty instead of
  // failing.
  if (at <= end) {
    if (read_name(bytes, at, end, h.sort_order_name) &&
        (h.file_type == FileType::NamedSecondaryData || h.file_type == FileType::NamedSecondaryDataInc)) {
      read_name(bytes, at, end, h.index_name);
    }
  }
  // The driver's name can change the choice, so it is made again before the field names, still raw
  // bytes of the file, are converted to UTF-8.
  choose_code_page();
  for (auto& field : h.fields) field.name = decode_text(h.code_page, field.name);
  return h;
}

// `h.field_lengths` must have an entry for each field, as decode_header leaves it. A field name
// that the table's code page cannot express ends in ConversionError. Of `h`, only header_size
// changes.
std::vector<std::uint8_t> encode_header(FileHeader& h) {
  const int field_count = static_cast<int>(h.fields.size());
  const std::size_t start = h.has_data_header() ? kDataHeaderEnd : kFixedHeaderSize;
  const std::size_t name_length = table_name_length(h.version);
  std::vector<std::string> names;
  for (const auto& field : h.fields) names.push_back(encode_text(h.code_page, field.name, field.name));
  // Counted on the converted names: "Größe" has 7 bytes in UTF-8 but 5 in code page 1252, plus 1
  // for the NUL.
  std::size_t names_size = 0;
  for (const auto& name : names) names_size += name.size() + 1;
  std::size_t used = start + 2 * field_count + 4 + name_length;
  if (!h.is_index_tree()) {
    used += 4 * field_count + names_size + 2 * field_count + h.sort_order_name.size() + 1 +
            (h.index_name.empty() ? 0 : h.index_name.size() + 1);
  }
  // The header never shrinks, and grows in steps of 0x800: with 0x900 bytes used, 0x800 becomes
  // 0x1000. The data blocks then start further on.
  std::size_t size = std::max<std::size_t>(h.header_size, 0x800);
  while (size < used) size += 0x800;
  h.header_size = static_cast<std::uint16_t>(size);

  // The zero fill supplies the padding and every NUL, as the copies below write only the
  // characters. Offsets not written, such as the modified flags at 0x14, end up 0.
  std::vector<std::uint8_t> out(size, 0);
  std::span<std::uint8_t> b(out);
  put_u16(b, 0x00, h.record_size);
  put_u16(b, 0x02, h.header_size);
  b[0x04] = static_cast<std::uint8_t>(h.file_type);
  b[0x05] = h.block_size_kb;
  put_u32(b, 0x06, h.record_count);
  put_u16(b, 0x0A, h.blocks_in_use);
  put_u16(b, 0x0C, h.file_blocks);
  put_u16(b, 0x0E, h.first_block);
  put_u16(b, 0x10, h.last_block);
  put_u16(b, 0x12, h.file_type == FileType::PrimaryIndex ? 17 : 12);
  b[0x15] = h.index_field_number;
  put_u16(b, 0x1E, h.index_root);
  b[0x20] = h.index_levels;
  put_u16(b, 0x21, static_cast<std::uint16_t>(field_count));
  put_u16(b, 0x23, h.key_field_count);
  put_u32(b, 0x25, h.has_data_header() ? kKeyInDataHeader : h.key);
  b[0x29] = h.sort_order;
  b[0x2D] = 2;
  b[0x2E] = 1;
  put_u32(b, 0x34, static_cast<std::uint32_t>(start));
  b[0x39] = h.version;
  put_u16(b, 0x3A, h.file_blocks);
  b[0x3E] = 0x1F;
  b[0x3F] = 0x0F;
  put_u32(b, 0x49, h.autoinc);
  put_u16(b, 0x4D, h.first_free_block);
  put_u16(b, 0x51, static_cast<std::uint16_t>(used));
  b[0x56] = 0x20;
  if (h.has_data_header()) {
    const std::uint16_t version_word = static_cast<std::uint16_t>(0x0100 | h.version);
    put_u16(b, 0x58, version_word);
    put_u16(b, 0x5A, version_word);
    put_u32(b, 0x5C, h.key);
    put_u32(b, 0x60, h.update_time);
    put_u16(b, 0x64, static_cast<std::uint16_t>(field_count + 1));
    put_u16(b, 0x68, static_cast<std::uint16_t>(field_count));
    put_u16(b, 0x6A, h.code_page_in_header ? h.code_page : 0);
    b[0x6C] = 0x01;
    b[0x6D] = 0x01;
  }
  std::size_t at = start;
  for (int i = 0; i < field_count; ++i) {
    b[at++] = type_code(h.fields[i].type);
    const int length = h.field_lengths[i];
    // Fixed-length types get their length as the size byte, which decode_header demands, although
    // their FieldDef size is 0 after decoding.
    b[at++] = static_cast<std::uint8_t>(h.fields[i].type == FieldType::Bcd ? h.fields[i].size : length);
  }
  // These pointers are offsets from the start of the header, worked out before the names are
  // written, so they must match the order of the sections below.
  const std::size_t name_at = at + 4 + (h.is_index_tree() ? 0 : 4 * field_count);
  put_u32(b, at, static_cast<std::uint32_t>(name_at));
  at += 4;
  std::size_t field_name_at = name_at + name_length;
  if (!h.is_index_tree()) {
    for (const auto& name : names) {
      put_u32(b, at, static_cast<std::uint32_t>(field_name_at));
      at += 4;
      field_name_at += name.size() + 1;
    }
  }
  // Copies at most one byte less than the area holds, so that a NUL always ends the name.
  std::memcpy(out.data() + at, h.table_name.data(), std::min(h.table_name.size(), name_length - 1));
  at += name_length;
  if (h.is_index_tree()) return out;
  for (const auto& name : names) {
    std::memcpy(out.data() + at, name.data(), name.size());
    at += name.size() + 1;
  }
  for (int i = 0; i < field_count; ++i) {
    put_u16(b, at, static_cast<std::uint16_t>(i + 1));
    at += 2;
  }
  std::memcpy(out.data() + at, h.sort_order_name.data(), h.sort_order_name.size());
  at += h.sort_order_name.size() + 1;
  if (!h.index_name.empty()) std::memcpy(out.data() + at, h.index_name.data(), h.index_name.size());
  return out;
}

}  // namespace tessaro::paradox
