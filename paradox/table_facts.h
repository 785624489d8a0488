#pragma once
// What the pdxtool command says about one Paradox table: a description of its files, a CSV
// dump of its records and a consistency check. Each reads the table (and its .PX, secondary
// indexes and .MB) beside `db_file` of `files` under the table's shared lock (taking it creates no
// file: txn/lock_file.h); `passwords` are tried on an
// encrypted table. print_info and dump_csv first roll back a change that a killed writer left
// (a hot journal); check_table only reports one and changes nothing.
// A table that cannot be read at all: DatabaseError (print_info, dump_csv). check_table never
// throws for a broken table: it reports what it found.
#include <filesystem>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "paradox/io/file_system.h"

namespace tessaro::paradox {

// Header facts (version, block size, counts, code page, encryption, next autoinc value), the
// fields with their types and sizes, the primary key and the secondary indexes found beside it.
void print_info(const std::filesystem::path& db_file, std::ostream& out,
                const std::vector<std::string>& passwords, FileSystem& files = *posix_file_system());

// RFC 4180 CSV in UTF-8 with LF line ends: a header line of the field names, then one line per
// record in physical (block-chain) order. NULL is an empty field; A/M/F text as is; S/I/+
// decimal; N/$ the shortest text that reads back to the same double, with "."; # a decimal with
// its scale; D YYYY-MM-DD; T HH:MM:SS (.mmm only when the milliseconds are not zero);
// @ YYYY-MM-DD HH:MM:SS (same rule); L true/false; B/O/G/Y lowercase hex. A table whose .MB file
// is missing is dumped all the same: its values kept in the .MB are empty cells, and a warning
// goes to `warnings`.
void dump_csv(const std::filesystem::path& db_file, std::ostream& out,
              const std::vector<std::string>& passwords, FileSystem& files = *posix_file_system(),
              std::ostream& warnings = std::cerr);

struct CheckReport {
  bool ok = true;
  std::vector<std::string> problems;  // one sentence each, naming the file and the place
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
CheckReport check_table(const std::filesystem::path& db_file,
                        const std::vector<std::string>& passwords, FileSystem& files = *posix_file_system());

}  // namespace tessaro::paradox
