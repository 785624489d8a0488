#pragma once
// The header at the start of every Paradox table and index file (.DB, .PX, .Xnn/.Ynn,
// .XGn/.YGn). All integers little-endian.
//
//  offset size meaning
//  0x00   2    record size in bytes
//  0x02   2    header size in bytes (data blocks follow it; usually 0x800 or 0x1000)
//  0x04   1    file type: 0 keyed .DB, 1 .PX, 2 unkeyed .DB, 3/5 .Xnn, 4 .Ynn, 6/8 .XGn, 7 .YGn
//  0x05   1    block size in KB (1, 2, 3, 4, 8, 16, 32)
//  0x06   4    number of records
//  0x0A   2    blocks in use
//  0x0C   2    blocks in the file
//  0x0E   2    first data block (1-based; 0 = none)
//  0x10   2    last data block
//  0x12   2    (unknown; 12 in tables, 17 in primary indexes)
//  0x14   1    modified flags
//  0x15   1    index field number (secondary indexes: the table field they start with)
//  0x16   8    (run-time pointers)
//  0x1E   2    .PX/.Y: root block of the index tree
//  0x20   1    .PX/.Y: number of index levels
//  0x21   2    number of fields
//  0x23   2    number of key fields
//  0x25   4    password key up to version 3.5; 0xFF00FF00 when the key is at 0x5C
//  0x29   1    sort order (the language driver's byte)
//  0x2A   1    modified flags
//  0x2D   2    change counters
//  0x30   8    (run-time pointers to the table name and the field descriptions)
//  0x38   1    write protected
//  0x39   1    version: 3 = 3.0, 4 = 3.5, 5..9 = 4.x, 10/11 = 5.x, 12 = 7.x
//  0x3A   2    maximum blocks
//  0x3D   1    auxiliary passwords
//  0x3E   2    (0x1F 0x0F)
//  0x40   8    (run-time pointers to the password area)
//  0x49   4    the last auto-increment number handed out (the next record gets one more)
//  0x4D   2    first free block
//  0x4F   1    index update required
//  0x51   2    size of the header's used part
//  0x55   1    referential integrity
//  0x56   2    (0x20 0x00)
// From version 4 on, tables and secondary index data files (types 0, 2, 3, 5, 6, 8) continue:
//  0x58   2    version again (0x010C for 7.x)
//  0x5A   2    version again
//  0x5C   4    password key
//  0x60   4    time of the last change
//  0x64   2    highest field id
//  0x66   2    (size of the field part)
//  0x68   2    (number of fields)
//  0x6A   2    code page (437, 850, 1252...; 0 = the language driver's)
//  0x6C   4    (0x01 0x01, size of the names part)
//  0x70   2    change counter
//  0x72   6    (unused)
// Then, at 0x78 (0x58 for older versions and for .PX/.Y files):
//         2n   per field: type code, size in bytes (BCD: number of decimals)
//         4    (pointer to the table name)
//         4n   (pointers to the field names; not in .PX/.Y files)
//         79   table file name, NUL-padded (261 bytes from version 7)
// Tables and secondary index data files then hold:
//         ...  n field names, each NUL-terminated
//         2n   field numbers
//         ...  the sort order's name, NUL-terminated (ascii, ANSIINTL, DBWINUS0...)
//         ...  .XGn only: the index name, NUL-terminated
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "paradox/format/corruption.h"
#include "paradox/values.h"

namespace tessaro::paradox {

enum class FileType : std::uint8_t {
  KeyedTable = 0,
  PrimaryIndex = 1,
  UnkeyedTable = 2,
  SecondaryData = 3,       // .Xnn
  SecondaryTree = 4,       // .Ynn
  SecondaryDataInc = 5,    // .Xnn
  NamedSecondaryData = 6,  // .XGn
  NamedSecondaryTree = 7,  // .YGn
  NamedSecondaryDataInc = 8,
};

constexpr std::size_t kFixedHeaderSize = 0x58;
constexpr std::size_t kDataHeaderEnd = 0x78;
constexpr std::uint32_t kKeyInDataHeader = 0xFF00FF00;

struct FileHeader {
  std::uint16_t record_size = 0;
  std::uint16_t header_size = 0x800;
  FileType file_type = FileType::KeyedTable;
  std::uint8_t block_size_kb = 2;
  std::uint32_t record_count = 0;
  std::uint16_t blocks_in_use = 0;
  std::uint16_t file_blocks = 0;
  std::uint16_t first_block = 0;
  std::uint16_t last_block = 0;
  std::uint8_t index_field_number = 0;
  std::uint16_t index_root = 0;
  std::uint8_t index_levels = 0;
  std::uint16_t key_field_count = 0;
  std::uint32_t key = 0;  // password key (0 = not protected)
  std::uint8_t sort_order = 0;
  std::uint8_t version = 12;
  std::uint32_t autoinc = 0;  // last auto-increment number handed out
  std::uint16_t first_free_block = 0;
  // The code page the table's text is in: the header's own (0x6A) when it names one, else the one
  // its language driver implies (language_driver.h). Written back to 0x6A only when the header
  // named it (or for a new table), so that a table keeps its header as it was.
  std::uint16_t code_page = 1252;
  bool code_page_in_header = true;
  std::uint32_t update_time = 0;
  std::vector<FieldDef> fields;    // names (UTF-8) empty in .PX/.Y files
  std::vector<int> field_lengths;  // bytes of each field in a record
  std::string table_name;
  std::string sort_order_name;
  std::string index_name;  // .XGn only

  int block_size() const { return block_size_kb * 1024; }
  bool is_index_tree() const {
    return file_type == FileType::PrimaryIndex || file_type == FileType::SecondaryTree ||
           file_type == FileType::NamedSecondaryTree;
  }
  bool has_data_header() const { return version >= 5 && !is_index_tree(); }
  bool is_encrypted() const { return key != 0; }
};

// Bytes of a field of this type and size in a record; 0 for an invalid combination.
int field_length(FieldType type, int size);
// The type code byte of the file and back (nullopt: unknown code).
std::uint8_t type_code(FieldType type);
bool type_from_code(std::uint8_t code, FieldType& type);

// `bytes` is the header area (at least the header size, or the whole file when shorter).
// Anything inconsistent: DatabaseError naming `file`.
FileHeader decode_header(std::span<const std::uint8_t> bytes, const std::string& file);
// The header area, header.header_size bytes (grown to a multiple of 0x800 when the names need it;
// header_size is updated).
std::vector<std::uint8_t> encode_header(FileHeader& header);

}  // namespace tessaro::paradox
