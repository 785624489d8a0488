#pragma once
// Writing a whole table at once: the .DB with its records sorted by key along the block chain,
// the .PX over its blocks, the maintained secondary indexes (.XGn/.YGn) and the .MB for values
// too long for their records, laid out as a Paradox 7 table.
#include <cstdint>
#include <string>
#include <vector>

#include "paradox/values.h"

namespace tessaro::paradox {

struct BuiltFile {
  std::string extension;  // "DB", "PX", "MB", "XG0", "YG0", ...
  std::vector<std::uint8_t> bytes;
};

struct BuildRequest {
  TableDef def;                 // password: the table's key is its checksum
  std::string table_file_name;  // "MITARB.DB", written into the headers
  std::vector<Record> records;  // any order; converted to the field types
  // Records rewritten as they are stored (repair): when given, one per record, each record's
  // fields but its blob fields are kept byte for byte from these bytes (values that were read
  // need not convert back), the blob fields' values come from `records`.
  std::vector<std::vector<std::uint8_t>> stored;
  std::uint32_t next_autoinc = 0;  // at least this; always above the highest stored value
  std::uint32_t key = 0;           // used instead of the password's key when not 0
  // Rewriting an existing table: its sort order, and the file suffix of each index in
  // def.indexes ("06" = a single-field .X06/.Y06 pair, "G0" = .XG0/.YG0; "" = the next free Gn).
  std::string sort_order_name;  // "" = the one we declare for the code page
  std::uint8_t sort_order = 0;
  std::vector<std::string> index_suffixes;
  // False: the header's code page word stays 0, so that the language driver names the character
  // set (as in tables of older versions). Roman-8 is never written there: no number names it.
  bool declare_code_page = true;
};

struct BuiltTable {
  std::vector<BuiltFile> files;
  std::vector<Record> records;      // as stored (autoinc numbers filled in), in key order
  std::vector<std::size_t> source;  // for each stored record, its position in the request
  int records_per_block = 0;
  std::uint32_t next_autoinc = 1;
};

// Invalid definitions: DatabaseError; values that do not fit: ConversionError; two records with
// the same key: KeyViolation.
BuiltTable build_table(const BuildRequest& request);

// Checks a definition as create() needs it (names, types, sizes, key, indexes); DatabaseError.
void validate_definition(const TableDef& def);

// The sort order we declare for a code page.
std::string sort_order_name_for(int code_page);
std::uint8_t sort_order_byte_for(int code_page);

}  // namespace tessaro::paradox
