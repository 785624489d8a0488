#pragma once
// The saves the pages make, as sequences of changes through the table layer (agendo/table) on the
// office of simulated_office.h: the same tables, indexes, write scopes and order of changes as
// the save pages (an address and its journal row, an appointment, a contract...), plus two
// changes that the office's data does not happen to need: a .PX whose root block splits, and a
// memo replaced. Each save calls `committed()` after each change it makes (a post or a delete).
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "paradox/storage.h"

namespace tessaro::durability_test {

struct Save {
  std::string name;
  // The tables whose states are compared (their .DB paths).
  std::vector<std::filesystem::path> tables;
  // Prepares the disk before the save (a table it needs), through `storage`; may be empty.
  std::function<void(paradox::Storage& storage)> prepare;
  std::function<void(paradox::Storage& storage, const std::function<void()>& committed)> run;
};

std::vector<Save> office_saves();

// The table of the root-split save: 505 records in 101 full 1 KB blocks, so that the .PX root
// (101 entries of 10 bytes) is full; a record inserted in the middle splits a block, and the new
// block's entry splits the root. Its memo field is empty until the save writes the first memo,
// which creates the table's .MB.
std::filesystem::path root_split_table();

}  // namespace tessaro::durability_test
