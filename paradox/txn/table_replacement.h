#pragma once
// A table's files replaced as a whole set (creating a table, or rewriting one): each new file is
// written to a temporary beside its final name and synced, then renamed over the old one
// (companions first, the .DB last); companions of index kinds the new set lacks are removed; the
// folder is synced at the end.
#include <vector>

#include "paradox/io/file_system.h"
#include "paradox/read/table_folder.h"
#include "paradox/write/table_builder.h"

namespace tessaro::paradox {

void replace_table_files(FileSystem& files, const TableLocation& location, const std::vector<BuiltFile>& built);

}  // namespace tessaro::paradox
