#pragma once
// The names of a table's files: STEM.DB, and beside it STEM.PX (primary index), STEM.MB (blobs),
// the secondary indexes' data and tree files STEM.Xnn/.Ynn (an index of one field named after
// it, nn the field's number in hexadecimal) and STEM.XGn/.YGn (named indexes, n a hexadecimal
// digit), and our own STEM.tjr (journal) and STEM.DB.lck (lock). Names are found without regard
// to case; names we make take the case of the .DB's extension (lower case beside "x.db").
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessaro::paradox {

// "PX", "MB", "Xnn", "Ynn", "XGn", "YGn" (the extension in upper case, without the dot).
bool is_companion_extension(std::string_view upper_extension);
// The suffix of an index's X file extension ("X06" -> "06", "XG0" -> "G0"); nullopt for others.
std::optional<std::string> index_suffix_of(std::string_view upper_extension);
// The extensions of an index's X (data) and Y (tree) files.
std::string index_data_extension(std::string_view suffix);
std::string index_tree_extension(std::string_view suffix);
// A named index's suffix: "G" and a hexadecimal digit.
bool is_named_index_suffix(std::string_view suffix);

// The .DB's extension ends in a lower-case letter: the names we make beside it are lower case.
bool lower_case_names(const std::filesystem::path& db_file);
// STEM.<extension> beside the .DB, in the .DB's case.
std::filesystem::path companion_path(const std::filesystem::path& db_file, std::string_view upper_extension);
// The lock file beside the table: the .DB's own name with ".lck".
std::filesystem::path lock_path_for(const std::filesystem::path& db_file);

}  // namespace tessaro::paradox
