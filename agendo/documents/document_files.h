#pragma once
// Where the office files a document: the folder "post" in the data folder, one file per
// document named after the address number, the document number and the file kind (Art) by
// office::document_file_name.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/contained_file.h"
#include "office/document_files.h"

namespace tessaro::agendo::documents {

// "post" and a separator after the data folder as configured. The separator follows the style
// of the configured folder: "\" when it is written with backslashes only, else "/".
std::string post_folder(std::string_view data_folder);

// True when an Art can only name a file inside the post folder and can stand in a quoted header
// value: no path separator, no "..", no control character, no double quote.
bool is_safe_art(std::string_view art);

// The document's file as the office names it: the post folder followed by
// office::document_file_name.
std::string document_path(std::string_view data_folder, std::int64_t address_number, std::int64_t document_number,
                          std::string_view art);

// The document's file opened for reading (names resolved without regard to case). Only a regular
// file whose real path lies inside the post folder is opened: a link that leads elsewhere (to
// /etc/passwd, /dev/zero), a named pipe, a device or a folder count as a file that cannot be
// opened (nullopt), as does an Art that is not safe.
std::optional<ReadOnlyFile> open_document(std::string_view data_folder, std::int64_t address_number,
                                          std::int64_t document_number, std::string_view art);

// Bytes shown as whole kilobytes, halves going to the even neighbour (512 -> 0, 1536 -> 2,
// 2560 -> 2); a size below 0 (file not readable) shows 0.
std::int64_t size_in_kilobytes(std::int64_t bytes);

}  // namespace tessaro::agendo::documents
