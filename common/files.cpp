/*
 * Finds files and folders by a path whose slashes and letter case may differ from the names on
 * disk. The path text is turned to "/" and split into components, then walked from the root or the
 * current folder, with find_entry looking up one component at a time in a FolderView.
 * resolve_nocase gives up at the first missing component, while resolve_for_create keeps the
 * remaining ones as written. The overloads without a view use system_view, which reads the
 * operating system's files.
 */
#include "common/files.h"

#include <string>
#include <system_error>
#include <vector>

#include "common/text.h"

namespace tessaro {

namespace fs = std::filesystem;

namespace {

struct SplitPath {
  bool absolute = false;
  std::vector<std::string_view> components;  // empty components dropped
};

// The components are views into slash_path, so the caller's string must outlive the result.
// "//DATEN//2026/" gives an absolute path with DATEN and 2026.
SplitPath split_path(std::string_view slash_path) {
  SplitPath out;
  out.absolute = !slash_path.empty() && slash_path.front() == '/';
  std::size_t start = 0;
  // start may equal the size after a trailing "/"; that round finds an empty component, drops it
  // and ends the loop.
  while (start <= slash_path.size()) {
    std::size_t end = slash_path.find('/', start);
    if (end == std::string_view::npos) end = slash_path.size();
    if (end > start) out.components.push_back(slash_path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool exists_quietly(const fs::path& path) {
  std::error_code ec;
  // The link itself is tested first, so a symbolic link with a missing target still counts as an
  // entry. The error code overloads report a failure as "not there" instead of throwing.
  return fs::exists(fs::symlink_status(path, ec)) || fs::exists(path, ec);
}

const FolderView& system_view() {
  static const FolderView view{exists_quietly, [](const fs::path& folder) {
                                 std::vector<std::string> names;
                                 std::error_code ec;
                                 fs::directory_iterator it(folder, ec);
                                 if (ec) return names;
                                 for (const fs::directory_entry& entry : it)
                                   names.push_back(entry.path().filename().string());
                                 return names;
                               }};
  return view;
}

// The entry of `folder` named `name`: the exact spelling when it exists, else the first entry
// (in name order) whose name equals it without regard to case.
std::optional<fs::path> find_entry(const FolderView& view, const fs::path& folder, std::string_view name) {
  const fs::path exact = folder / fs::path(std::string(name));
  if (view.exists(exact)) return exact;
  // A folder listing does not contain these two names, so a search without regard to case could
  // not find them.
  if (name == "." || name == "..") return std::nullopt;
  std::optional<std::string> best;
  // An empty folder stands for the current one, which can be listed only under the name ".". The
  // result is still joined to the empty path and so stays relative.
  for (const std::string& entry_name : view.names(folder.empty() ? fs::path(".") : folder)) {
    // The smallest name wins, whatever order the listing has: of "A.DB" and "a.db", a search for
    // "A.db" gives "A.DB".
    if (iequals(entry_name, name) && (!best || entry_name < *best)) best = entry_name;
  }
  if (!best) return std::nullopt;
  return folder / fs::path(*best);
}

fs::path start_of(const SplitPath& split) { return split.absolute ? fs::path("/") : fs::path(); }

}  // namespace

std::string to_slash_path(std::string_view path_text) {
  std::string out(path_text);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::optional<fs::path> resolve_nocase(std::string_view path_text) { return resolve_nocase(path_text, system_view()); }

fs::path resolve_for_create(std::string_view path_text) { return resolve_for_create(path_text, system_view()); }

std::optional<fs::path> resolve_nocase(std::string_view path_text, const FolderView& view) {
  // Kept in a local because the components below point into it.
  const std::string slash_path = to_slash_path(path_text);
  const SplitPath split = split_path(slash_path);
  fs::path current = start_of(split);
  for (std::string_view component : split.components) {
    auto next = find_entry(view, current, component);
    if (!next) return std::nullopt;
    current = std::move(*next);
  }
  // A path without components and without a leading "/", such as an empty text, means the current
  // folder.
  if (current.empty()) current = ".";
  // The loop has looked up no entry when there are no components, so the start folder is checked
  // here.
  if (!view.exists(current)) return std::nullopt;
  return current;
}

// Unlike resolve_nocase, this gives an empty path for an empty text and does not report missing
// entries.
fs::path resolve_for_create(std::string_view path_text, const FolderView& view) {
  const std::string slash_path = to_slash_path(path_text);
  const SplitPath split = split_path(slash_path);
  fs::path current = start_of(split);
  bool resolving = true;
  for (std::size_t i = 0; i < split.components.size(); ++i) {
    const std::string_view component = split.components[i];
    if (resolving) {
      if (auto next = find_entry(view, current, component)) {
        current = std::move(*next);
        continue;
      }
      resolving = false;  // a missing folder: the rest is kept as given
    }
    current /= fs::path(std::string(component));
  }
  return current;
}

}  // namespace tessaro
