#include "agendo/documents/mime_types.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "agendo/common/text.h"

namespace agendo::documents {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The blank-separated words of one line, up to a "#".
std::vector<std::string_view> words_of(std::string_view line) {
  if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && is_blank(line[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && !is_blank(line[pos])) ++pos;
    if (pos > start) words.push_back(line.substr(start, pos - start));
  }
  return words;
}

}  // namespace

MimeTypes MimeTypes::parse(std::string_view text) {
  MimeTypes table;
  std::size_t line_start = 0;
  while (line_start < text.size()) {
    std::size_t line_end = text.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = text.size();
    const auto words = words_of(text.substr(line_start, line_end - line_start));
    if (words.size() >= 2 && words[0].find('/') != std::string_view::npos) {
      for (std::size_t i = 1; i < words.size(); ++i)
        table.by_extension_.try_emplace(to_lower_ascii(words[i]), std::string(words[0]));
    }
    line_start = line_end + 1;
  }
  return table;
}

MimeTypes MimeTypes::load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return parse(text.str());
}

std::string MimeTypes::content_type(std::string_view extension) const {
  const auto found = by_extension_.find(to_lower_ascii(extension));
  if (found == by_extension_.end()) return std::string(kUnlistedContentType);
  return found->second;
}

const MimeTypes& system_mime_types() {
  static const MimeTypes table = MimeTypes::load("/etc/mime.types");
  return table;
}

}  // namespace agendo::documents
