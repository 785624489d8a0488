#pragma once
// The content types of file extensions, as the system's mime.types file lists them
// ("type/subtype ext1 ext2 ..." per line, "#" comments).
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace agendo::documents {

inline constexpr std::string_view kUnlistedContentType = "application/octet-stream";

class MimeTypes {
 public:
  MimeTypes() = default;
  // Reads the text of a mime.types file. Of an extension listed twice the first line counts.
  static MimeTypes parse(std::string_view text);
  // A missing or unreadable file gives an empty table.
  static MimeTypes load(const std::filesystem::path& file);

  // The content type of an extension (without its dot), compared without regard to case;
  // kUnlistedContentType when the table does not list it.
  std::string content_type(std::string_view extension) const;

 private:
  std::map<std::string, std::string, std::less<>> by_extension_;  // lower-case extension -> type
};

// /etc/mime.types, read at the first call.
const MimeTypes& system_mime_types();

}  // namespace agendo::documents
