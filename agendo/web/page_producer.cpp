/*
 * Fills a page template in one pass from left to right: plain text is copied and each closed tag
 * is replaced by what the handler returns. Replacements are not scanned again, so a tag inside one
 * stays as text. PageProducer only chooses the source, a file read anew on each call or the
 * built-in text.
 */
#include "agendo/web/page_producer.h"

#include <fstream>
#include <sstream>

#include "common/errors.h"
#include "common/files.h"

namespace tessaro::agendo::web {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string read_template_file(const std::string& file_name) {
  const auto path = resolve_nocase(file_name);
  std::ifstream in;
  std::error_code error;
  // A folder can resolve too, so only a regular file is opened; the error code keeps this check
  // from throwing its own exception.
  if (path && std::filesystem::is_regular_file(*path, error)) in.open(*path, std::ios::binary);
  if (!in.is_open()) throw FileError("Cannot open file \"" + file_name + "\". No such file or directory");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw FileError("Cannot read file \"" + file_name + "\"");
  return std::move(text).str();
}

}  // namespace

std::string fill_template(std::string_view text, const TagHandler& handler) {
  std::string out;
  out.reserve(text.size());
  std::size_t position = 0;
  while (position < text.size()) {
    const std::size_t open = text.find("<#", position);
    const std::size_t close = open == std::string_view::npos ? open : text.find('>', open + 2);
    if (close == std::string_view::npos) break;
    out.append(text, position, open - position);
    // In "a<#Tag p>b" open is 1 and close is 8, so this is the five characters "Tag p".
    const std::string_view inside = text.substr(open + 2, close - open - 2);
    std::size_t name_end = 0;
    while (name_end < inside.size() && !is_blank(inside[name_end])) ++name_end;
    std::string piece = handler(inside.substr(0, name_end), trim(inside.substr(name_end)));
    // With 100 bytes in out and a piece of 5000 in a capacity of 8192, the 5100 fit without a new
    // allocation.
    if (piece.size() > out.size() && piece.capacity() >= piece.size() + out.size()) {
      // A long piece (a list) keeps its buffer: what came before moves in front of it.
      piece.insert(0, out);
      out.swap(piece);
    } else {
      out += piece;
    }
    position = close + 1;
  }
  out.append(text.substr(std::min(position, text.size())));
  return out;
}

PageProducer::PageProducer(std::string builtin_template, TagHandler handler)
    : builtin_template_(std::move(builtin_template)), handler_(std::move(handler)) {}

std::string PageProducer::content() const {
  // The file's text lives until this call returns, so a handler must copy any name or params it
  // wants to keep.
  if (template_file_) return fill_template(read_template_file(*template_file_), handler_);
  return fill_template(builtin_template_, handler_);
}

}  // namespace tessaro::agendo::web
