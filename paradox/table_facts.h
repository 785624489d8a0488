#pragma once
// What the pdxtool command says about one Paradox table: a description of its files, a CSV
// dump of its records and a consistency check. Each reads the table (and its .PX, secondary
// indexes and .MB) beside `db_file` of `files` under the table's shared lock (taking it creates no
// file: txn/lock_file.h); `passwords` are tried on an
// encrypted table. print_info and dump_csv first roll back a change that a killed writer left
// (a hot journal); check_table only reports one and changes nothing.
// A table that cannot be read at all: DatabaseError (print_info, dump_csv). check_table never
// throws for a broken table: it reports what it found.
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "paradox/io/file_system.h"
#include "paradox/values.h"

namespace tessaro::paradox {

// Header facts (version, block size, counts, code page, encryption, next autoinc value), the
// fields with their types and sizes, the primary key and the secondary indexes found beside it.
void print_info(const std::filesystem::path& db_file, std::ostream& out, const std::vector<std::string>& passwords,
                FileSystem& files = *posix_file_system());

// RFC 4180 CSV in UTF-8 with LF line ends: a header line of the field names, then one line per
// record in physical (block-chain) order. NULL is an empty field (Paradox stores an empty text as
// NULL, so the two are one); in a table of one column it is written "", so that its line is not
// an empty line, which CSV readers drop as no row. A/M/F text as is; S/I/+
// decimal; N/$ the shortest text that reads back to the same double, with "."; # a decimal with
// its scale; D YYYY-MM-DD; T HH:MM:SS (.mmm only when the milliseconds are not zero);
// @ YYYY-MM-DD HH:MM:SS (same rule); L true/false; B/O/G/Y lowercase hex. A table whose .MB file
// is missing is dumped all the same: its values kept in the .MB are empty cells, and a warning
// goes to `warnings`.
void dump_csv(const std::filesystem::path& db_file, std::ostream& out, const std::vector<std::string>& passwords,
              FileSystem& files = *posix_file_system(), std::ostream& warnings = std::cerr);

struct CheckReport {
  bool ok = true;
  std::vector<std::string> problems;  // one sentence each, naming the file, the place and the fault
  // When the table is not whole: what pdxtool repair would keep (salvage.h) and what not.
  std::uint64_t readable_records = 0;
  std::vector<std::string> salvage;  // how the records were found ("the block chain runs in a loop...")
  std::vector<std::string> lost;     // each record or memo that cannot be read, with why
  std::vector<std::string> advice;   // what to do, one paragraph each
};

// No hot journal beside the table; the block chain's links; keys sorted and unique across the
// chain; the header's record count, blocks in use and in the file, first and last block, last
// auto-increment number; the free list (every free block holds no record, is not in the chain
// and is reached once; every block is in use or free); the whole .PX tree (level 1 names every
// data block with its first key and count, every entry above holds its child's first key and
// the sum of its counts, the header counts its entries, its chain is its blocks); each
// secondary index: one X row per record with the record's index and key fields and the number
// of the block that holds it, rows in order, its own counts and free list, and its Y tree as the
// .PX; the .MB references of every record.
CheckReport check_table(const std::filesystem::path& db_file, const std::vector<std::string>& passwords,
                        FileSystem& files = *posix_file_system());

// The fields the table's header names, read without changing anything (DatabaseError for a table
// whose header cannot be read).
std::vector<FieldDef> table_fields(const std::filesystem::path& db_file, FileSystem& files = *posix_file_system());

struct RepairReport {
  bool repaired = false;         // false: the table was whole, nothing was changed
  CheckReport before;            // the check of the table as it was found
  std::filesystem::path backup;  // the folder that holds the original files
  std::uint64_t records_kept = 0;
  std::vector<std::string> fixed;  // what the new table sets right
  std::vector<std::string> lost;   // each record, memo or index that could not be kept, with why
  CheckReport after;               // the check of the repaired table
};

// Rebuilds a damaged table, holding its exclusive lock (no reader or writer meanwhile): a change
// a killed writer cut short is rolled back first; a table that then passes check_table is left
// as it is. Otherwise the files of the table (.DB, .PX, .MB, secondary indexes) are copied byte
// for byte into a new folder beside it, STEM.backup-YYYYMMDD-HHMMSS, and synced; then the records
// that can be read (salvage.h: the same that check_table counts) are written as a new table of
// the same fields, key, secondary indexes, code page, sort order, block size and password,
// replacing the files under their names (each written beside and renamed over the old one). The
// new table is written as a Paradox 7 table. Secondary indexes whose files cannot be read are left
// out. A table whose header cannot be read: DatabaseError, nothing changed.
RepairReport repair_table(const std::filesystem::path& db_file, const std::vector<std::string>& passwords,
                          FileSystem& files = *posix_file_system());

}  // namespace tessaro::paradox
