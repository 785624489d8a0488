#pragma once
// The one settings file of the installation (INI form, section [Tessaro]). agendo, the launcher
// and the scripts (through the tessaro-settings tool) all read it here, with one set of rules:
//
// - Where: the file named by the environment variable TESSARO_CONFIG, else
//   $XDG_CONFIG_HOME/Morvik/Tessaro.conf when that is an absolute path, else
//   ~/.config/Morvik/Tessaro.conf. Missing file, section or value: the defaults below.
// - Text: UTF-8; a byte-order mark at the start is skipped; lines end with LF or CR LF.
// - Blank lines and lines whose first non-blank character is ";" or "#" are comments. There are
//   no comments after a value: everything after "=" is the value (a password may hold ";").
// - "[Name]" starts a section; section names compare without regard to case. Only [Tessaro]
//   counts, and a [Tessaro] that appears twice continues the same section.
// - "Name = Value": names compare without regard to case; blanks around name and value are
//   dropped; a value in double quotes loses them (and keeps the blanks inside).
// - A name given twice: the first value counts; the later line is a warning.
// - Ports are decimal numbers from 1 to 65535; an address is a numeric IPv4 or IPv6 address, or
//   "*" for all addresses; yes/no values are yes, no, ja, nein, true, false, on, off, 1, 0.
//   Anything else is an error that names the file, the line and the value; the value then counts
//   as absent, and each program decides whether it can go on without it.
// - An empty port, address or yes/no value is the same as none.
// docs/settings.md lists every value with its default and range.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

// One finding in the settings file: "<file>:<line>: <what>".
struct SettingsProblem {
  std::string key;      // the value's name as docs/settings.md spells it; empty: the file itself
  int line = 0;         // 1-based; 0 for the file as a whole
  std::string message;  // the whole text, with file and line
};

struct Settings {
  std::optional<std::string> DataFolder;              // DATEN, exactly as stored; absent when not set
  std::optional<int> ServerPort;                      // SERVERPORT (1-65535); the launcher's default is 80
  std::string DemoUser = "DEMO";                      // DemoUser
  std::string DemoPassword = "GAST";                  // DemoPassword
  std::string MakerUrl = "https://www.example.com/";  // MakerUrl
  std::string MapUrl = "https://www.openstreetmap.org/search?query=";  // MapUrl: + the address
  std::optional<std::string> ListenAddress;                 // ListenAddress, checked (brackets of IPv6 removed)
  std::string TablePassword = "GreenOrchid";                // TablePassword
  std::optional<int> HttpsPort;                             // HttpsPort: HTTPS is on when set
  std::optional<std::filesystem::path> CertificateFile;     // relative: to the settings folder
  std::optional<std::filesystem::path> CertificateKeyFile;  // relative: to the settings folder
  bool HttpsRedirect = false;                               // HttpsRedirect: plain HTTP answers with a redirect

  std::optional<std::filesystem::path> file;  // the file the values came from, if one was read
  std::vector<SettingsProblem> errors;        // values that could not be taken, unreadable file
  std::vector<SettingsProblem> warnings;      // repeated names, unknown names, stray lines

  // The error about this value (or, with an empty key, about the file), if any.
  const SettingsProblem* error_of(std::string_view key) const;
};

// Every value the file may hold, in the order of docs/settings.md.
struct SettingsKey {
  std::string_view name;
  std::string_view fallback;  // what a program uses when the value is absent ("" = nothing)
};
const std::vector<SettingsKey>& settings_keys();
// The table's spelling of a name given in any case ("serverport" -> "SERVERPORT"); nullopt for a
// name the file does not hold.
std::optional<std::string_view> settings_key_name(std::string_view name);

// The path the search order finds (whether or not the file exists there).
std::optional<std::filesystem::path> settings_file_path();
// Reads the settings file found by the search order; no file found gives the defaults.
Settings load_settings();
// Reads one given file. A missing file gives the defaults; a file that exists but cannot be read
// gives the defaults and an error with an empty key.
Settings load_settings_from(const std::filesystem::path& file);
// The same rules over text already read (file names the text in messages).
Settings parse_settings(std::string_view text, const std::filesystem::path& file);

// A value as the programs use it, as text: numbers in decimal, yes/no as "yes"/"no", paths
// resolved, the fallback of settings_keys() for an absent value; nullopt when the value is
// absent without fallback, in error, or the name is unknown.
std::optional<std::string> setting_text(const Settings& settings, std::string_view key);

// What `tessaro-settings get NAME` and `launcher --print-setting NAME` answer: status 0 with the
// value, 1 without (absent, no default), 2 with the error (of the value or the file), 64 with a
// message for an unknown name.
struct SettingLookup {
  int status = 0;
  std::string text;
};
SettingLookup look_up_setting(const Settings& settings, std::string_view name);

// The address text checked as ListenAddress is: "127.0.0.1", "::1", "[::1]", "*". nullopt when
// it is none; brackets around an IPv6 address are removed.
std::optional<std::string> parse_listen_address(std::string_view text);

// Writes "key=value" into the [Tessaro] section of an existing file, keeping every other line
// and the file's line ends: the first line of that name is replaced, else the value is added
// after the section's last value. False, and nothing written, when the file does not exist or
// cannot be replaced, or when it has no [Tessaro] section and add_section is false (the settings
// are never created; with add_section the section is added at the end of the file).
bool store_setting(const std::filesystem::path& file, std::string_view key, std::string_view value,
                   bool add_section = false);
// SERVERPORT written as above, never creating the section.
bool store_server_port(const std::filesystem::path& file, int port);

}  // namespace tessaro
