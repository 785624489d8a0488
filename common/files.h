#pragma once
// Paths as the office writes them: "\" and "/" both separate folders, and names resolve without
// regard to case (Paradox files are often upper case: Mitarb.db finds MITARB.DB).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Where the names are looked up: the operating system's files, or another view of them (the
// Paradox engine resolves through its own file system).
struct FolderView {
  std::function<bool(const std::filesystem::path&)> exists;                     // names an entry
  std::function<std::vector<std::string>(const std::filesystem::path&)> names;  // of a folder; {} when unreadable
};
std::optional<std::filesystem::path> resolve_nocase(std::string_view path_text, const FolderView& view);
std::filesystem::path resolve_for_create(std::string_view path_text, const FolderView& view);

}  // namespace tessaro
