#pragma once
// Contents of the demo office's document files: small but real files that the usual programs open.
// A PDF with one page per 48 lines (Helvetica, WinAnsi text), an RTF text (the office stores
// word-processor letters as .DOC; Word and LibreOffice open RTF under that name) and a plain
// text. Each grows to about `target_size` bytes by repeating the body; a text file is cut to
// exactly `target_size` when the letter is longer.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace tessaro::demo {

// `lines` are UTF-8; the PDF and the RTF carry them in code page 1252.
std::string make_pdf(std::span<const std::string> lines, std::size_t target_size);
std::string make_rtf(std::span<const std::string> lines, std::size_t target_size);
std::string make_text(std::span<const std::string> lines, std::size_t target_size);

// The document's file content for its kind ("PDF", "DOC", anything else: text).
std::string make_document(std::string_view art, std::span<const std::string> lines, std::size_t target_size);

// UTF-8 to code page 1252; characters that it cannot hold become '?'.
std::string to_cp1252(std::string_view utf8);

}  // namespace tessaro::demo
