#include "agendo/documents/mime_types.h"

#include <array>
#include <fstream>
#include <optional>

#include "common/text.h"

namespace tessaro::agendo::documents {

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

// The type of the first line of `text` that lists the extension (`lower_extension`: in lower
// case). Only the lines that contain the extension's letters are taken apart: a search in the
// lower-case copy of the text finds them.
std::optional<std::string_view> first_listing(std::string_view text, std::string_view lower_extension) {
  const std::string lower_text = to_lower_ascii(text);
  std::size_t from = 0;
  for (std::size_t hit; (hit = lower_text.find(lower_extension, from)) != std::string::npos;) {
    const std::size_t previous_end = hit == 0 ? std::string::npos : text.rfind('\n', hit - 1);
    const std::size_t line_start = previous_end == std::string::npos ? 0 : previous_end + 1;
    std::size_t line_end = text.find('\n', hit);
    if (line_end == std::string::npos) line_end = text.size();
    if (const auto type = type_if_listed(text.substr(line_start, line_end - line_start), lower_extension)) return type;
    from = line_end + 1;
  }
  return std::nullopt;
}

}  // namespace

std::string content_type_in_text(std::string_view text, std::string_view extension) {
  if (extension.empty()) return std::string(kUnlistedContentType);
  const auto type = first_listing(text, to_lower_ascii(extension));
  return std::string(type.value_or(kUnlistedContentType));
}

std::string content_type_in_file(const std::filesystem::path& file, std::string_view extension) {
  if (extension.empty()) return std::string(kUnlistedContentType);
  const std::string lower_extension = to_lower_ascii(extension);
  std::ifstream in(file, std::ios::binary);
  // Read in blocks; the complete lines read so far are searched, a line's beginning waits for
  // its end in `pending`.
  std::array<char, 16384> block;
  std::string pending;
  while (in) {
    in.read(block.data(), block.size());
    pending.append(block.data(), static_cast<std::size_t>(in.gcount()));
    const std::size_t last_newline = pending.rfind('\n');
    if (last_newline == std::string::npos) continue;
    if (const auto type = first_listing(std::string_view(pending).substr(0, last_newline), lower_extension))
      return std::string(*type);
    pending.erase(0, last_newline + 1);
  }
  return std::string(first_listing(pending, lower_extension).value_or(kUnlistedContentType));
}

std::string system_content_type(std::string_view extension) {
  return content_type_in_file("/etc/mime.types", extension);
}

}  // namespace tessaro::agendo::documents
