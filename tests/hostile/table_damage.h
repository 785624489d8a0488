#pragma once
// Damage done on purpose to the files of one table, as an attacker with write access to the share,
// a dropped network connection, a power cut or a faulty program would leave them (LevelDB's
// corruption_test does the same to its files). Every kind is one that `pdxtool check` finds; the
// hostile-table tests run every page over each, repair's tests repair each, and the fuzz corpus
// starts from them.
#include <filesystem>
#include <string>
#include <vector>

namespace tessaro_test {

enum class DamageKind {
  ChainLoop,           // the last data block links back to the first (a table of one block: to itself)
  PriorLoop,           // the first data block's previous link names the last block
  LinkOutside,         // the first data block links to a block past the end of the file
  FirstBlockOutside,   // the header's first block lies past the end of the file
  ImpossibleFill,      // a data block claims more records than a block can hold
  CutShort,            // the file ends inside the records of its last block
  RecordCount,         // the header counts records the blocks do not hold
  KeyOutOfOrder,       // a record's key bytes overwritten, so that it stands out of key order
  IndexLoop,           // the .PX tree is made deep and its root's entries lead back to the root
  IndexLoopPastEmpty,  // the same, but the root's first entry leads to an empty block added to the .PX
  IndexStale,          // a .PX entry names another data block than the one its key leads to
  IndexMissing,        // the keyed table's .PX is gone
  SecondaryLoop,       // a secondary index's X file links its first block to itself
  MemoFileMissing,     // the .MB is gone
  MemoFileDamaged,     // the .MB's blocks after its header are overwritten with junk
  FreeListInUse,       // the header's first free block names a block that holds records
  FreeListLoop,        // a free block appended to the file links to itself
  NegativeFill,        // a data block's count made negative, but not the empty block's count
  IndexOutOfOrder,     // the first two entries of a .PX block swapped (each still names its own block)
  IndexZeroedEntry,    // an entry of a .PX block zeroed (key and block number)
  IndexOutside,        // the first .PX entry names a block past the end of the .DB
  ValueOutOfRange,     // a time, date, logical or number value's bytes set to 0xFF
  FieldRenamed,        // a field's name in the .DB header changed (a letter of it replaced)
};

// How a damage is found: by `pdxtool check TABLE`, or only by `pdxtool check --office FOLDER`,
// which knows the fields the office's tables must have (a renamed field is a whole table of
// another structure to the table's own check).
enum class FoundBy { TableCheck, OfficeCheck };

struct DamageInfo {
  DamageKind kind;
  std::string name;  // "chain-loop"
  std::string what;  // what was done, in a few words
  FoundBy found_by = FoundBy::TableCheck;
};

// Every kind, in the order above.
const std::vector<DamageInfo>& damage_kinds();
const DamageInfo& damage_info(DamageKind kind);

// Damages the table whose .DB is `db_file` (its companions lie beside it, found without regard
// to case). False, and nothing changed, when the table has no part this damage applies to (no
// .PX, no .MB, no secondary index, no records...). Tables of every version and encrypted ones.
bool damage_table(const std::filesystem::path& db_file, DamageKind kind);

}  // namespace tessaro_test
