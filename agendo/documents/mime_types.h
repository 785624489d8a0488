#pragma once
// The content types of file extensions, as the system's mime.types file lists them
// ("type/subtype ext1 ext2 ..." per line, "#" comments). A download needs the type of one
// extension, so the file is read only up to the first line that lists it.
#include <filesystem>
#include <string>
#include <string_view>

namespace tessaro::agendo::documents {

inline constexpr std::string_view kUnlistedContentType = "application/octet-stream";

// The content type that the text of a mime.types file gives an extension (without its dot),
// compared without regard to case: the first line that lists it counts; kUnlistedContentType
// when no line does.
std::string content_type_in_text(std::string_view text, std::string_view extension);

// The same, reading the file line by line; a missing or unreadable file lists nothing.
std::string content_type_in_file(const std::filesystem::path& file, std::string_view extension);

// The content type that /etc/mime.types gives an extension.
std::string system_content_type(std::string_view extension);

}  // namespace tessaro::agendo::documents
