#include "common/settings_file.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "common/text.h"

namespace tessaro {

namespace {

constexpr std::string_view kSection = "Tessaro";

std::string_view trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  const auto begin = text.find_first_not_of(blanks);
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(blanks);
  return text.substr(begin, end - begin + 1);
}

// "[Name]" -> "Name"; nullopt for any other line.
std::optional<std::string_view> section_name(std::string_view line) {
  line = trim(line);
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
  return trim(line.substr(1, line.size() - 2));
}

bool is_comment(std::string_view line) {
  line = trim(line);
  return line.empty() || line.front() == ';' || line.front() == '#';
}

struct KeyValue {
  std::string_view key;
  std::string_view value;
};

// "key = value" -> the trimmed key and value; a value in double quotes loses the quotes (so
// leading or trailing blanks can be kept). Lines without "=" give nullopt.
std::optional<KeyValue> key_value(std::string_view line) {
  const auto equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  KeyValue pair{trim(line.substr(0, equals)), trim(line.substr(equals + 1))};
  if (pair.value.size() >= 2 && pair.value.front() == '"' && pair.value.back() == '"')
    pair.value = pair.value.substr(1, pair.value.size() - 2);
  return pair;
}

std::optional<int> parse_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  int port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

std::vector<std::string> read_lines(const std::filesystem::path& file, bool& exists) {
  std::ifstream in(file, std::ios::binary);
  exists = static_cast<bool>(in);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
  return lines;
}

// The first value of a key in the section counts; later repetitions are ignored.
void apply(Settings& settings, std::string_view key, std::string_view value,
           std::vector<std::string>& seen) {
  for (const std::string& done : seen)
    if (iequals(done, key)) return;
  seen.emplace_back(key);
  if (iequals(key, "DATEN")) settings.DataFolder = std::string(value);
  else if (iequals(key, "SERVERPORT")) settings.ServerPort = parse_port(value);
  else if (iequals(key, "DemoUser")) settings.DemoUser = std::string(value);
  else if (iequals(key, "DemoPassword")) settings.DemoPassword = std::string(value);
  else if (iequals(key, "MakerUrl")) settings.MakerUrl = std::string(value);
  else if (iequals(key, "ListenAddress")) settings.ListenAddress = std::string(value);
  else if (iequals(key, "TablePassword")) settings.TablePassword = std::string(value);
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace

std::optional<std::filesystem::path> settings_file_path() {
  if (auto named = environment("TESSARO_CONFIG")) return std::filesystem::path(*named);
  if (auto config_home = environment("XDG_CONFIG_HOME");
      config_home && std::filesystem::path(*config_home).is_absolute())
    return std::filesystem::path(*config_home) / "Morvik" / "Tessaro.conf";
  if (auto home = environment("HOME"))
    return std::filesystem::path(*home) / ".config" / "Morvik" / "Tessaro.conf";
  return std::nullopt;
}

Settings load_settings() {
  if (auto file = settings_file_path()) return load_settings_from(*file);
  return Settings{};
}

Settings load_settings_from(const std::filesystem::path& file) {
  Settings settings;
  bool exists = false;
  const std::vector<std::string> lines = read_lines(file, exists);
  if (!exists) return settings;
  settings.file = file;
  bool in_section = false;
  std::vector<std::string> seen;
  for (const std::string& line : lines) {
    if (auto name = section_name(line)) {
      in_section = iequals(*name, kSection);
      continue;
    }
    if (!in_section || is_comment(line)) continue;
    if (auto pair = key_value(line)) apply(settings, pair->key, pair->value, seen);
  }
  return settings;
}

bool store_server_port(const std::filesystem::path& file, int port) {
  bool exists = false;
  std::vector<std::string> lines = read_lines(file, exists);
  if (!exists) return false;

  // Where the section starts and where the value stands (or where to add it: after the
  // section's last key line, so trailing blank lines and comments stay after it).
  std::optional<std::size_t> section_line;
  std::optional<std::size_t> value_line;
  std::size_t insert_at = 0;
  bool in_section = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (auto name = section_name(lines[i])) {
      in_section = iequals(*name, kSection);
      if (in_section && !section_line) {
        section_line = i;
        insert_at = i + 1;
      }
      continue;
    }
    if (!in_section || is_comment(lines[i])) continue;
    if (auto pair = key_value(lines[i])) {
      if (section_line && insert_at <= i) insert_at = i + 1;
      if (!value_line && iequals(pair->key, "SERVERPORT")) value_line = i;
    }
  }
  if (!section_line) return false;

  const bool crlf = !lines[*section_line].empty() && lines[*section_line].back() == '\r';
  std::string entry = "SERVERPORT=" + std::to_string(port) + (crlf ? "\r" : "");
  if (value_line) lines[*value_line] = std::move(entry);
  else lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert_at), std::move(entry));

  // Written beside the file and renamed over it, so a crash leaves the old or the new file.
  std::filesystem::path temporary = file;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    for (const std::string& line : lines) out << line << '\n';
    out.flush();
    if (!out) return false;
  }
  std::error_code error;
  std::filesystem::permissions(temporary, std::filesystem::status(file, error).permissions(),
                               std::filesystem::perm_options::replace, error);
  std::filesystem::rename(temporary, file, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    return false;
  }
  return true;
}

}  // namespace tessaro
