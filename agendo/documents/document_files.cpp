#include "agendo/documents/document_files.h"

#include "common/files.h"
#include "common/text.h"

namespace tessaro::agendo::documents {

std::string post_folder(std::string_view data_folder) {
  const bool backslash_style = data_folder.find('\\') != std::string_view::npos &&
                               data_folder.find('/') == std::string_view::npos;
  return std::string(data_folder) + (backslash_style ? "post\\" : "post/");
}

bool is_safe_art(std::string_view art) {
  if (art.find("..") != std::string_view::npos) return false;
  for (const char c : art) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '/' || c == '\\' || c == '"') return false;
  }
  return true;
}

std::string document_path(std::string_view data_folder, std::int64_t address_number, std::int64_t document_number,
                          std::string_view art) {
  return post_folder(data_folder) + office::document_file_name(address_number, document_number, art);
}

std::optional<ReadOnlyFile> open_document(std::string_view data_folder, std::int64_t address_number,
                                          std::int64_t document_number, std::string_view art) {
  if (!is_safe_art(art)) return std::nullopt;
  const auto folder = resolve_nocase(post_folder(data_folder));
  const auto file = resolve_nocase(document_path(data_folder, address_number, document_number, art));
  if (!folder || !file) return std::nullopt;
  return open_contained_file(*folder, *file);
}

std::int64_t size_in_kilobytes(std::int64_t bytes) {
  if (bytes <= 0) return 0;
  std::int64_t kilobytes = bytes / 1024;
  const std::int64_t rest = bytes % 1024;
  if (rest > 512 || (rest == 512 && kilobytes % 2 == 1)) ++kilobytes;
  return kilobytes;
}

}  // namespace tessaro::agendo::documents
