#pragma once
// What can still be read of a table, found without trusting its links, counts or indexes (as
// LevelDB's repair reads its files): pdxtool's check counts these records and repair writes
// exactly them into the new table, so that what check promises is what repair keeps.
//
// Blocks: the chain from the header's first block as far as it holds (a link outside the file or
// to a block met before ends it). When it does not end where it should, also the chain backwards
// from the header's last block by the previous links, and the blocks outside both that link to
// them (a chain broken in the middle). Blocks on the free list and blocks nothing links to are left
// alone: they hold no records of the table, or records it deleted.
// Records of a block: as many as its count says; a block whose count is impossible (negative but
// for the empty block's, or more than the block holds) gives every slot up to the last one that is
// not empty (an empty one before it is a record of empty fields) that reads as a valid record; a
// block the end of the file cuts gives its whole records.
// A record whose fields cannot be decoded is lost; so is one from the slots of a block with an
// impossible count that holds a value outside its type's range (it is no record, or no longer
// one), and one whose key holds such a value. A memo or blob that cannot be read, or a value
// outside its type's range in a field that is not a key field, is lost and its record kept
// without it. Of records with the same key the first along the chain is kept. Each record and
// value not kept is named.
#include <cstdint>
#include <string>
#include <vector>

#include "paradox/format/data_block.h"
#include "paradox/read/table_file.h"
#include "paradox/values.h"

namespace tessaro::paradox {

struct SalvagedRecord {
  Record values;                    // memos that could not be read are NULL
  std::vector<std::uint8_t> bytes;  // as stored (the values but the blob fields come from these)
  RecordPlace place;
};

struct LostRecord {
  RecordPlace place;
  std::string record;  // what could be read of it ("LftNr 17, Name Meier"), may be empty
  std::string reason;
};

// A memo or blob that cannot be read, or a value outside its type's range: left empty.
struct LostValue {
  RecordPlace place;
  std::string record;  // the record it belongs to ("LftNr 17, Name Meier")
  std::string field;
  std::string reason;
};

struct Salvage {
  std::vector<SalvagedRecord> records;  // kept, in the order found along the chain
  std::vector<LostRecord> lost;
  std::vector<LostValue> lost_values;
  // What differed from a whole table, one sentence each ("the block chain runs in a loop at
  // block 5: the chain backwards from block 9 was followed too").
  std::vector<std::string> findings;
  std::vector<std::uint16_t> blocks;  // the blocks whose records were taken, in that order
};

// Reads what can be read (never throws for damage in the data blocks or the .MB).
Salvage salvage_records(const TableFile& db);

// A record's key fields (all fields of an unkeyed table, up to three) as text, for reports:
// "LftNr 17, Name Meier".
std::string record_label(const TableFile& db, const Record& values);

}  // namespace tessaro::paradox
