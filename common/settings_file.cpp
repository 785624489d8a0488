// The reader and the writer of the settings file in one file: both must see lines, sections,
// comments and names by the same rules, and these rules live here once.
#include "common/settings_file.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/text.h"

namespace tessaro {

namespace {

constexpr std::string_view kSection = "Tessaro";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The result is a view into the caller's text, as are the results of the helpers below; they are
// valid only as long as that text lives.
std::string_view trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  const auto begin = text.find_first_not_of(blanks);
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(blanks);
  return text.substr(begin, end - begin + 1);
}

// The file's lines without their line ends (LF or CR LF) and without a leading byte-order mark.
std::vector<std::string_view> split_lines(std::string_view text) {
  // Left in place, the mark would stand before the "[" of a first-line section header, and
  // section_name would not recognise it.
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // Must come before remove_prefix: npos + 1 wraps to 0, so the last line without a line end
    // would be read forever. A text that ends in LF gives no extra empty line.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// "[Name]" -> "Name"; nullopt for any other line.
std::optional<std::string_view> section_name(std::string_view line) {
  line = trim(line);
  // The length check comes first because front() and back() need a non-empty view and size() - 2
  // must not wrap. "[]" passes and gives an empty name, which counts as some other section.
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

// "key = value" -> the trimmed key and value; a value in double quotes loses the quotes.
std::optional<KeyValue> key_value(std::string_view line) {
  // Only the first "=" splits, so a value may itself hold "=": "a=b=c" gives the key "a" and the
  // value "b=c".
  const auto equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  KeyValue pair{trim(line.substr(0, equals)), trim(line.substr(equals + 1))};
  if (pair.key.empty()) return std::nullopt;
  // Blanks were trimmed before the quotes go, so blanks inside the quotes survive. A lone quote
  // character is shorter than two and stays as it is.
  if (pair.value.size() >= 2 && pair.value.front() == '"' && pair.value.back() == '"')
    pair.value = pair.value.substr(1, pair.value.size() - 2);
  return pair;
}

std::optional<int> parse_port(std::string_view text) {
  // Five digits at most keep the sum at 99999 or below, so it cannot overflow; the range is
  // checked afterwards. "00080" is 80, "000080" is refused for its length.
  if (text.empty() || text.size() > 5) return std::nullopt;
  int port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

std::optional<bool> parse_yes_no(std::string_view text) {
  for (std::string_view yes : {"yes", "ja", "true", "on", "1"})
    if (iequals(text, yes)) return true;
  for (std::string_view no : {"no", "nein", "false", "off", "0"})
    if (iequals(text, no)) return false;
  // Kept apart from false so that the caller can report an unknown word instead of taking it as
  // "no".
  return std::nullopt;
}

// A new name needs a row here and a branch in both Reader::take and setting_text, which compare
// with exactly this spelling. The fallbacks repeat the defaults of the Settings members and must
// agree with them.
const std::vector<SettingsKey> kKeys = {
    {"DATEN", ""},
    {"SERVERPORT", "80"},
    {"ListenAddress", "127.0.0.1"},
    {"HttpsPort", ""},
    {"CertificateFile", ""},
    {"CertificateKeyFile", ""},
    {"HttpsRedirect", "no"},
    {"DemoUser", "DEMO"},
    {"DemoPassword", "GAST"},
    {"MakerUrl", "https://www.example.com/"},
    {"MapUrl", "https://www.openstreetmap.org/search?query="},
    {"TablePassword", "GreenOrchid"},
};

// Fills a Settings from the lines of one file: line() once per line in file order, then finish()
// once. Problems go into the errors and warnings of that Settings and do not stop the reading. It
// holds references to the Settings and the path, so both must outlive it.
class Reader {
 public:
  Reader(Settings& settings, const std::filesystem::path& file) : settings_(settings), file_(file) {}

  void line(int number, std::string_view text) {
    line_ = number;
    if (auto name = section_name(text)) {
      // Each header sets this anew, so another section switches reading off and a second [Tessaro]
      // switches it on again.
      in_section_ = iequals(*name, kSection);
      return;
    }
    if (!in_section_ || is_comment(text)) return;
    const auto pair = key_value(text);
    if (!pair) {
      warn("", "\"" + std::string(trim(text)) + "\" is no \"name=value\" line; it is ignored");
      return;
    }
    const auto key = settings_key_name(pair->key);
    if (!key) {
      warn("", "unknown name \"" + std::string(pair->key) + "\"; it is ignored (docs/settings.md lists the names)");
      return;
    }
    // The first line of a name wins even when its value was empty or wrong: after "SERVERPORT=" a
    // later "SERVERPORT=8080" only gives a warning, and the port stays absent.
    for (const auto& [seen, at] : seen_) {
      if (seen == *key) {
        warn(*key, std::string(*key) + " is given again; the value of line " + std::to_string(at) + " counts");
        return;
      }
    }
    // Stores the table's spelling, not the view into the line, so names that differ only in case
    // count as the same one.
    seen_.emplace_back(*key, number);
    take(*key, pair->value);
  }

  // Rules between values, once every line is read.
  void finish() {
    Settings& s = settings_;
    // An absent SERVERPORT counts as 80 here, so HttpsPort=80 alone is already a clash. HttpsPort
    // is then cleared, and the recorded error keeps the redirect rule below from adding a warning
    // about the same cause.
    if (s.HttpsPort && *s.HttpsPort == s.ServerPort.value_or(80)) {
      line_ = line_of("HttpsPort");
      settings_.errors.push_back(
          {"HttpsPort", line_,
           where() + "HttpsPort=" + std::to_string(*s.HttpsPort) + " is the port of plain HTTP (SERVERPORT) already"});
      s.HttpsPort.reset();
    }
    if (s.HttpsRedirect && !s.HttpsPort && !s.error_of("HttpsPort")) {
      // where() prints line_, which still points at the last line read; it must be set to the line
      // of the value before the message is built.
      line_ = line_of("HttpsRedirect");
      warn("HttpsRedirect", "HttpsRedirect needs HttpsPort; plain HTTP is served as it is");
    }
    if (s.CertificateKeyFile && !s.CertificateFile) {
      line_ = line_of("CertificateKeyFile");
      warn("CertificateKeyFile", "CertificateKeyFile without CertificateFile is ignored");
    }
  }

 private:
  std::string where() const { return file_.string() + ":" + std::to_string(line_) + ": "; }
  int line_of(std::string_view key) const {
    for (const auto& [seen, at] : seen_)
      if (seen == key) return at;
    return 0;
  }
  void warn(std::string_view key, const std::string& what) {
    settings_.warnings.push_back({std::string(key), line_, where() + what});
  }
  void error(std::string_view key, std::string_view value, std::string_view expected) {
    settings_.errors.push_back(
        {std::string(key), line_,
         where() + std::string(key) + "=" + std::string(value) + " is not " + std::string(expected)});
  }

  std::optional<int> port(std::string_view key, std::string_view value) {
    if (value.empty()) return std::nullopt;
    auto number = parse_port(value);
    if (!number) error(key, value, "a port number (1 to 65535)");
    return number;
  }

  // A relative path is taken from the folder of the settings file, not from the working directory:
  // "cert.pem" beside conf/Tessaro.conf becomes conf/cert.pem.
  std::optional<std::filesystem::path> path(std::string_view value) const {
    if (value.empty()) return std::nullopt;
    std::filesystem::path given{std::string(value)};
    if (given.is_relative()) given = file_.parent_path() / given;
    return given;
  }

  // The key must come from settings_key_name, as the comparisons are exact. Text values are stored
  // even when empty, so "DemoUser=" replaces the default with an empty name, while an empty port,
  // path, address or yes/no value counts as not given.
  void take(std::string_view key, std::string_view value) {
    Settings& s = settings_;
    if (key == "DATEN") s.DataFolder = std::string(value);
    else if (key == "SERVERPORT") s.ServerPort = port(key, value);
    else if (key == "HttpsPort") s.HttpsPort = port(key, value);
    else if (key == "DemoUser") s.DemoUser = std::string(value);
    else if (key == "DemoPassword") s.DemoPassword = std::string(value);
    else if (key == "MakerUrl") s.MakerUrl = std::string(value);
    else if (key == "MapUrl") s.MapUrl = std::string(value);
    else if (key == "TablePassword") s.TablePassword = std::string(value);
    else if (key == "CertificateFile") s.CertificateFile = path(value);
    else if (key == "CertificateKeyFile") s.CertificateKeyFile = path(value);
    else if (key == "ListenAddress") {
      if (value.empty()) return;
      s.ListenAddress = parse_listen_address(value);
      if (!s.ListenAddress) error(key, value, "an IP address (such as 127.0.0.1, or 0.0.0.0 or * for all addresses)");
    } else if (key == "HttpsRedirect") {
      if (value.empty()) return;
      const auto yes = parse_yes_no(value);
      if (!yes) error(key, value, "yes or no");
      // An unknown word has been recorded as an error by now and leaves the redirect off.
      s.HttpsRedirect = yes.value_or(false);
    }
  }

  Settings& settings_;
  const std::filesystem::path& file_;
  int line_ = 0;
  bool in_section_ = false;
  // The names point into kKeys, which lives as long as the program; the number is the line where
  // each was first given.
  std::vector<std::pair<std::string_view, int>> seen_;
};

// The whole file as bytes; nullopt when it cannot be opened (errno says why).
std::optional<std::string> read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  // An empty variable counts as unset, so settings_file_path goes on to the next place in its
  // order.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace

// The pointer leads into the errors vector and is invalid once that vector grows or its Settings
// is gone.
const SettingsProblem* Settings::error_of(std::string_view key) const {
  for (const SettingsProblem& problem : errors)
    if (problem.key == key) return &problem;
  return nullptr;
}

const std::vector<SettingsKey>& settings_keys() { return kKeys; }

// The view returned points into the table, not into the argument, so callers may keep it after the
// given name is gone.
std::optional<std::string_view> settings_key_name(std::string_view name) {
  for (const SettingsKey& key : kKeys)
    if (iequals(key.name, name)) return key.name;
  return std::nullopt;
}

std::optional<std::string> parse_listen_address(std::string_view text) {
  text = trim(text);
  if (text == "*") return std::string(text);
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
    if (text.find(':') == std::string_view::npos) return std::nullopt;
  }
  // inet_pton needs a terminated string, which a string_view does not promise. The bytes it writes
  // are not used; only its return value matters.
  const std::string address(text);
  unsigned char bytes[16];
  if (inet_pton(AF_INET, address.c_str(), bytes) == 1) return address;
  if (inet_pton(AF_INET6, address.c_str(), bytes) == 1) return address;
  return std::nullopt;
}

std::optional<std::filesystem::path> settings_file_path() {
  if (auto named = environment("TESSARO_CONFIG")) return std::filesystem::path(*named);
  if (auto config_home = environment("XDG_CONFIG_HOME");
      config_home && std::filesystem::path(*config_home).is_absolute())
    return std::filesystem::path(*config_home) / "Morvik" / "Tessaro.conf";
  if (auto home = environment("HOME")) return std::filesystem::path(*home) / ".config" / "Morvik" / "Tessaro.conf";
  return std::nullopt;
}

Settings load_settings() {
  if (auto file = settings_file_path()) return load_settings_from(*file);
  return Settings{};
}

Settings load_settings_from(const std::filesystem::path& file) {
  std::error_code error;
  // Only a certain "not there" gives the defaults. When the check itself fails, for example for
  // lack of access to the folder, the code goes on so that the failure is reported as an error.
  if (!std::filesystem::exists(file, error) && !error) return Settings{};
  if (std::filesystem::is_directory(file, error)) {
    Settings settings;
    settings.errors.push_back({"", 0, file.string() + ": the settings file is a folder"});
    return settings;
  }
  // Cleared so that a value left by an earlier call is not reported as the cause when opening
  // fails.
  errno = 0;
  const std::optional<std::string> text = read_file(file);
  if (!text) {
    Settings settings;
    const int cause = errno;
    settings.errors.push_back({"", 0,
                               file.string() + ": the settings file cannot be read: " +
                                   (cause != 0 ? std::strerror(cause) : "unknown error")});
    return settings;
  }
  return parse_settings(*text, file);
}

Settings parse_settings(std::string_view text, const std::filesystem::path& file) {
  Settings settings;
  settings.file = file;
  Reader reader(settings, file);
  int number = 0;
  for (std::string_view line : split_lines(text)) reader.line(++number, line);
  reader.finish();
  return settings;
}

std::optional<std::string> setting_text(const Settings& s, std::string_view name) {
  const auto key = settings_key_name(name);
  // A value in error gives nothing rather than its fallback: "SERVERPORT=abc" does not answer
  // "80".
  if (!key || s.error_of(*key)) return std::nullopt;
  auto number = [](const std::optional<int>& value) -> std::optional<std::string> {
    if (!value) return std::nullopt;
    return std::to_string(*value);
  };
  auto path = [](const std::optional<std::filesystem::path>& value) -> std::optional<std::string> {
    if (!value) return std::nullopt;
    return value->string();
  };
  std::optional<std::string> value;
  if (*key == "DATEN") value = s.DataFolder;
  else if (*key == "SERVERPORT") value = number(s.ServerPort);
  else if (*key == "HttpsPort") value = number(s.HttpsPort);
  else if (*key == "ListenAddress") value = s.ListenAddress;
  else if (*key == "CertificateFile") value = path(s.CertificateFile);
  else if (*key == "CertificateKeyFile") value = path(s.CertificateKeyFile);
  else if (*key == "HttpsRedirect") value = s.HttpsRedirect ? "yes" : "no";
  else if (*key == "DemoUser") value = s.DemoUser;
  else if (*key == "DemoPassword") value = s.DemoPassword;
  else if (*key == "MakerUrl") value = s.MakerUrl;
  else if (*key == "MapUrl") value = s.MapUrl;
  else if (*key == "TablePassword") value = s.TablePassword;
  // Reached with no value only for the optional members. An empty fallback leaves the result
  // absent, as for HttpsPort or CertificateFile.
  if (!value) {
    for (const SettingsKey& known : kKeys)
      if (known.name == *key && !known.fallback.empty()) value = std::string(known.fallback);
  }
  return value;
}

SettingLookup look_up_setting(const Settings& settings, std::string_view name) {
  const std::optional<std::string_view> key = settings_key_name(name);
  if (!key) return {64, "unknown setting \"" + std::string(name) + "\""};
  // The empty key asks for an error about the file itself and comes first: with an unreadable file
  // each known name answers 2, even one that has a default.
  for (std::string_view about : {std::string_view(), *key}) {
    if (const SettingsProblem* error = settings.error_of(about)) return {2, error->message};
  }
  if (std::optional<std::string> value = setting_text(settings, *key)) return {0, std::move(*value)};
  return {1, {}};
}

bool store_setting(const std::filesystem::path& file, std::string_view key, std::string_view value, bool add_section) {
  const std::optional<std::string> text = read_file(file);
  if (!text) return false;
  const bool bom = std::string_view(*text).starts_with(kByteOrderMark);
  std::vector<std::string> lines;
  for (std::string_view line : split_lines(*text)) lines.emplace_back(line);
  // split_lines drops the line ends, so their kind is noted here. One CR LF anywhere makes all
  // lines be written with CR LF.
  const bool crlf = text->find("\r\n") != std::string::npos;
  const bool final_line_end = text->ends_with('\n') || text->empty();

  // Where the first [Tessaro] section starts and where the value stands (or where to add it:
  // after that section's last value line, so blank lines and comments stay after it).
  std::optional<std::size_t> section_line;
  std::optional<std::size_t> value_line;
  std::size_t insert_at = 0;
  bool in_section = false;
  bool in_first_section = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (auto name = section_name(lines[i])) {
      in_section = iequals(*name, kSection);
      // A later [Tessaro] is still searched for the name, but a new value is added only to the
      // first one.
      in_first_section = in_section && !section_line;
      if (in_first_section) {
        section_line = i;
        insert_at = i + 1;
      }
      continue;
    }
    if (!in_section || is_comment(lines[i])) continue;
    if (auto pair = key_value(lines[i])) {
      // For the lines "[Tessaro]", "DATEN=x", "", "; note" this ends at 2, so a new entry goes
      // right after DATEN. Without any value line it stays just below the header.
      if (in_first_section) insert_at = i + 1;
      // Takes the first match because the Reader lets the first line of a name count; changing a
      // later one would have no effect.
      if (!value_line && iequals(pair->key, key)) value_line = i;
    }
  }
  std::string entry = std::string(key) + "=" + std::string(value);
  if (value_line) {
    lines[*value_line] = std::move(entry);
  } else if (section_line) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert_at), std::move(entry));
  } else if (add_section) {
    lines.emplace_back("[" + std::string(kSection) + "]");
    lines.push_back(std::move(entry));
  } else {
    return false;
  }

  // Written beside the file and renamed over it, so a crash leaves the old or the new file.
  std::filesystem::path temporary = file;
  // The same folder means the same file system, which the rename below needs.
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    if (bom) out << kByteOrderMark;
    const char* line_end = crlf ? "\r\n" : "\n";
    for (std::size_t i = 0; i < lines.size(); ++i) {
      out << lines[i];
      // The last line gets a line end only if the file had one or was empty, or if add_section is
      // set.
      if (i + 1 < lines.size() || final_line_end || add_section) out << line_end;
    }
    // Flushing here brings a write failure such as a full disk to light while the old file is
    // still untouched.
    out.flush();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      return false;
    }
  }
  // The new file keeps the old one's owner, group and mode (a settings file readable only by
  // the web server's group must stay so when root edits it).
  std::error_code error;
  struct stat old_file {};
  if (::stat(file.c_str(), &old_file) == 0) {
    // Changing the owner needs rights an ordinary user may not have, so a failure is accepted. It
    // comes before chmod because a change of owner can clear the set-user and set-group bits.
    [[maybe_unused]] const int ignored = ::chown(temporary.c_str(), old_file.st_uid, old_file.st_gid);
    ::chmod(temporary.c_str(), old_file.st_mode & 07777);
  }
  std::filesystem::rename(temporary, file, error);
  if (error) {
    // The settings file itself is unchanged at this point; only the temporary copy is cleared
    // away.
    std::filesystem::remove(temporary, error);
    return false;
  }
  return true;
}

bool store_server_port(const std::filesystem::path& file, int port) {
  return store_setting(file, "SERVERPORT", std::to_string(port));
}

}  // namespace tessaro
