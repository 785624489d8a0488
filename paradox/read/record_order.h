#pragma once
// A table's records in an order other than its chain: all records loaded at once (their bytes
// and places, in physical order), and an Ordering of them by a secondary index or by one field.
// Also which index names mean the primary order, and key values encoded for searching.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "paradox/format/collation.h"
#include "paradox/format/data_block.h"
#include "paradox/read/table_snapshot.h"

namespace tessaro::paradox {

// All records in physical (block chain) order: their encoded bytes, where they lie, and with
// `read_blobs` the values of their blob fields (read with the rest, since a .MB on disk may
// change once the lock is gone).
struct LoadedRecords {
  std::size_t record_size = 0;
  BlockArea blocks;                  // the table's blocks, read at once; the records stay where they lie
  std::vector<std::size_t> offsets;  // where each record starts in `blocks`
  std::vector<RecordPlace> places;
  std::vector<std::size_t> blob_fields;  // positions of the blob fields in the table
  std::vector<Value> blob_values;        // with read_blobs: blob_fields.size() per record
  std::size_t size() const { return places.size(); }
  std::span<const std::uint8_t> bytes(std::size_t i) const {
    return std::span<const std::uint8_t>(blocks.blocks).subspan(offsets[i], record_size);
  }
};
LoadedRecords load_records(const TableFile& db, bool read_blobs);

// An order of the loaded records: positions into the physical order, sorted by `order`.
struct Ordering {
  KeyOrder order;
  std::vector<std::size_t> positions;
};

// The records of `snapshot` in the order of `name`: a secondary index by its name (its X file
// gives the order when it agrees with the table), else a field by its name, optionally with a
// leading "I" ("ILftNr"), ties in physical order. Anything else, or a name that is no index's
// while an index file could not be read (TableSnapshot::unreadable): DatabaseError.
Ordering order_records(const TableSnapshot& snapshot, const LoadedRecords& records, std::string_view name);

// True when the order of `name` is the table's primary order ("", or an index or field whose
// fields lead the primary key, compared as the key compares them).
bool is_primary_order(const TableDef& def, std::string_view name);

// Key values into a record-sized buffer at the slots of `order` (more values than slots:
// DatabaseError).
std::vector<std::uint8_t> encode_key(const KeyOrder& order, std::span<const Value> key, int record_size, int code_page);

}  // namespace tessaro::paradox
