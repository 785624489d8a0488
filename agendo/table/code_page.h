#pragma once
// How long a text becomes in a table's code page. The table layer keeps text as UTF-8; a table
// stores it in its code page, where an Alpha field's size counts bytes.
#include <cstddef>
#include <optional>
#include <string_view>

namespace tessaro::agendo::table {

// The number of bytes `utf8` takes in the single-byte code page `code_page`: one per character.
// nullopt when the text is not valid UTF-8 or, for the code pages 437, 850 and 1252, holds a
// character the code page cannot represent. Other code pages are not checked here (every
// character counts as one byte); the file storage rejects what it cannot write.
std::optional<std::size_t> code_page_length(std::string_view utf8, int code_page);

}  // namespace tessaro::agendo::table
