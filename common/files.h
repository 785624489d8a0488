#pragma once
// Paths as the office writes them: "\" and "/" both separate folders, and names resolve without
// regard to case (Paradox files are often upper case: Mitarb.db finds MITARB.DB).
#include <filesystem>
#include <optional>
#include <string_view>

namespace tessaro {

// The text with every "\" turned into "/".
std::string to_slash_path(std::string_view path_text);
// The existing file or folder whose path equals `path_text` component by component, each
// component compared first exactly, then without regard to case; nullopt when there is none.
// A relative path resolves against the current folder.
std::optional<std::filesystem::path> resolve_nocase(std::string_view path_text);
// Like resolve_nocase, but for a file that may not exist yet: the folders are resolved, the last
// component is the existing file's spelling when there is one, else kept as given.
std::filesystem::path resolve_for_create(std::string_view path_text);

}  // namespace tessaro
