#include "agendo/documents/mime_types.h"

#include <fstream>
#include <optional>

#include "agendo/common/text.h"

namespace agendo::documents {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Cuts the next blank-separated word off the front of `rest`; empty when none is left.
std::string_view next_word(std::string_view& rest) {
  std::size_t start = 0;
  while (start < rest.size() && is_blank(rest[start])) ++start;
  std::size_t end = start;
  while (end < rest.size() && !is_blank(rest[end])) ++end;
  const std::string_view word = rest.substr(start, end - start);
  rest.remove_prefix(end);
  return word;
}

// The type of one line ("type/subtype ext1 ext2 ... # comment") when it lists the extension.
std::optional<std::string_view> type_if_listed(std::string_view line, std::string_view extension) {
  if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
  const std::string_view type = next_word(line);
  if (type.find('/') == std::string_view::npos) return std::nullopt;
  for (std::string_view word = next_word(line); !word.empty(); word = next_word(line))
    if (iequals(word, extension)) return type;
  return std::nullopt;
}

}  // namespace

std::string content_type_in_text(std::string_view text, std::string_view extension) {
  if (extension.empty()) return std::string(kUnlistedContentType);
  std::size_t line_start = 0;
  while (line_start < text.size()) {
    std::size_t line_end = text.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = text.size();
    if (const auto type = type_if_listed(text.substr(line_start, line_end - line_start), extension))
      return std::string(*type);
    line_start = line_end + 1;
  }
  return std::string(kUnlistedContentType);
}

std::string content_type_in_file(const std::filesystem::path& file, std::string_view extension) {
  if (extension.empty()) return std::string(kUnlistedContentType);
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line))
    if (const auto type = type_if_listed(line, extension)) return std::string(*type);
  return std::string(kUnlistedContentType);
}

std::string system_content_type(std::string_view extension) {
  return content_type_in_file("/etc/mime.types", extension);
}

}  // namespace agendo::documents
