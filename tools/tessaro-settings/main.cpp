// tessaro-settings: the installation's settings file read by the same rules as agendo and the
// launcher, for scripts that must not parse it themselves.
//
//   tessaro-settings path            the file the search order finds (TESSARO_CONFIG, ...)
//   tessaro-settings get NAME        the value as the programs use it (default when absent)
//   tessaro-settings check           every error and warning of the file
//   tessaro-settings set NAME VALUE  writes the value into the existing file (adds [Tessaro] if
//                                    the file has none); never creates the file
//   --file FILE                      before the command: this file instead of the search order
//
// Exit status: 0 done; 1 get: no value (nor default), set: not written; 2 the value or the file
// is in error (message on standard error); 64 usage.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/settings_file.h"

namespace {

constexpr int kUsage = 64;

int usage() {
  std::cerr << "usage: tessaro-settings [--file FILE] path | get NAME | check | set NAME VALUE\n"
               "names:";
  for (const tessaro::SettingsKey& key : tessaro::settings_keys()) std::cerr << ' ' << key.name;
  std::cerr << '\n';
  return kUsage;
}

tessaro::Settings load(const std::optional<std::filesystem::path>& file) {
  return file ? tessaro::load_settings_from(*file) : tessaro::Settings{};
}

int get(const std::optional<std::filesystem::path>& file, std::string_view name) {
  const tessaro::SettingLookup answer = tessaro::look_up_setting(load(file), name);
  switch (answer.status) {
    case 0: std::cout << answer.text << '\n'; break;
    case 1: break;
    case kUsage: std::cerr << "tessaro-settings: " << answer.text << '\n'; return usage();
    default: std::cerr << answer.text << '\n'; break;
  }
  return answer.status;
}

int check(const std::optional<std::filesystem::path>& file) {
  if (!file) {
    std::cout << "no settings file (neither TESSARO_CONFIG nor HOME is set): the defaults apply\n";
    return 0;
  }
  const tessaro::Settings settings = load(file);
  if (!settings.file && settings.errors.empty()) {
    std::cout << file->string() << ": no such file: the defaults apply\n";
    return 0;
  }
  for (const tessaro::SettingsProblem& error : settings.errors) std::cout << "error: " << error.message << '\n';
  for (const tessaro::SettingsProblem& warning : settings.warnings) std::cout << "warning: " << warning.message << '\n';
  if (settings.errors.empty()) std::cout << file->string() << ": ok\n";
  return settings.errors.empty() ? 0 : 2;
}

int set(const std::optional<std::filesystem::path>& file, std::string_view name, std::string_view value) {
  const std::optional<std::string_view> key = tessaro::settings_key_name(name);
  if (!key) {
    std::cerr << "tessaro-settings: unknown name \"" << name << "\"\n";
    return usage();
  }
  if (!file || !tessaro::store_setting(*file, *key, value, /*add_section=*/true)) {
    std::cerr << "tessaro-settings: " << (file ? file->string() : std::string("the settings file"))
              << " does not exist or cannot be written: nothing stored\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  std::optional<std::filesystem::path> file;
  if (args.size() >= 2 && args[0] == "--file") {
    file = std::filesystem::path(args[1]);
    args.erase(args.begin(), args.begin() + 2);
  } else {
    file = tessaro::settings_file_path();
  }
  if (args.size() == 1 && args[0] == "path") {
    if (!file) return 1;
    std::cout << file->string() << '\n';
    return 0;
  }
  if (args.size() == 2 && args[0] == "get") return get(file, args[1]);
  if (args.size() == 1 && args[0] == "check") return check(file);
  if (args.size() == 3 && args[0] == "set") return set(file, args[1], args[2]);
  return usage();
}
