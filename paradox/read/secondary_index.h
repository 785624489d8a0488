#pragma once
// Secondary indexes of a table: .Xnn/.Ynn (one field, named after it) and .XGn/.YGn (named,
// one or more fields). The X file is a table of (index fields, primary key fields, "Blk Num")
// in index order; its Y file is the index tree over it.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "paradox/read/table_file.h"

namespace tessaro::paradox {

struct SecondaryIndex {
  IndexDef def;
  std::string suffix;               // "06", "G0"
  std::unique_ptr<TableFile> data;  // the X file
};

// The index's definition as the X file states it (fields named by the table's spelling).
// An X file that does not belong to the table: DatabaseError.
IndexDef read_index_definition(const TableFile& x, const TableFile& table);

// The table's records in the order of the X file: positions into `keys` (the encoded key
// bytes of each record, in the table's physical order). nullopt when the X file does not
// agree with the table (other count, unknown keys).
// `blocks` (optional, one per key): the block each record lies in, so that an entry's "Blk Num"
// finds its record among the few of that block.
std::optional<std::vector<std::size_t>> order_from_index(const TableFile& x, const TableFile& table,
                                                         const std::vector<std::span<const std::uint8_t>>& keys,
                                                         std::span<const std::uint16_t> blocks = {});

}  // namespace tessaro::paradox
