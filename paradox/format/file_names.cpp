/*
 * Derives the names of the files beside a table from the .DB's path and sorts extensions into
 * kinds. It works on the text alone and never looks at the disk.
 */
#include "paradox/format/file_names.h"

#include <cctype>

#include "common/text.h"

namespace tessaro::paradox {

bool is_companion_extension(std::string_view ext) {
  if (ext == "PX" || ext == "MB") return true;
  if (ext.size() == 3 && (ext[0] == 'X' || ext[0] == 'Y')) {
    // The cast matters: isxdigit is undefined for a negative char, which a non-ASCII byte can be.
    return std::isxdigit(static_cast<unsigned char>(ext[1])) || ext[1] == 'G';
  }
  return false;
}

std::optional<std::string> index_suffix_of(std::string_view ext) {
  if (ext[0] != 'X' || !is_companion_extension(ext)) return std::nullopt;
  return std::string(ext.substr(1));
}

// Built by appending (`"X" + std::string(suffix)` draws GCC 12's false -Wrestrict at -O3).
std::string index_data_extension(std::string_view suffix) { return std::string(1, 'X').append(suffix); }
std::string index_tree_extension(std::string_view suffix) { return std::string(1, 'Y').append(suffix); }

bool is_named_index_suffix(std::string_view suffix) { return !suffix.empty() && suffix[0] == 'G'; }

bool lower_case_names(const std::filesystem::path& db_file) {
  const std::string ext = db_file.extension().string();
  return !ext.empty() && std::islower(static_cast<unsigned char>(ext.back()));
}

// Only the extension follows the .DB's case; the stem stays as it is. "PX" beside "Orders.db"
// gives "Orders.px".
std::filesystem::path companion_path(const std::filesystem::path& db_file, std::string_view upper_extension) {
  const std::string ext = lower_case_names(db_file) ? to_lower_ascii(upper_extension) : std::string(upper_extension);
  return db_file.parent_path() / (db_file.stem().string() + "." + ext);
}

std::filesystem::path lock_path_for(const std::filesystem::path& db_file) {
  // The whole file name is kept, so "orders.db" gives "orders.db.lck".
  return db_file.parent_path() / (db_file.filename().string() + ".lck");
}

}  // namespace tessaro::paradox
