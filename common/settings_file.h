#pragma once
// The one settings file of the installation (INI form, section [Tessaro]), read by both programs.
// Where it is found, first hit wins: the file named by the environment variable TESSARO_CONFIG,
// then $XDG_CONFIG_HOME/Morvik/Tessaro.conf (default ~/.config/Morvik/Tessaro.conf).
// Missing file, section or value: the defaults below. Value names compare without regard to case.
#include <filesystem>
#include <optional>
#include <string>

namespace tessaro {

struct Settings {
  std::optional<std::string> DataFolder;     // value DATEN, exactly as stored; absent when not set
  std::optional<int> ServerPort;             // value SERVERPORT
  std::string DemoUser = "DEMO";             // value DemoUser
  std::string DemoPassword = "GAST";         // value DemoPassword
  std::string MakerUrl = "https://www.example.com/";  // value MakerUrl
  std::optional<std::string> ListenAddress;  // value ListenAddress
  std::string TablePassword = "GreenOrchid"; // value TablePassword
  std::optional<std::filesystem::path> file; // the file the values came from, if any
};

// The path the search order finds (whether or not the file exists there).
std::optional<std::filesystem::path> settings_file_path();
// Reads the settings file found by the search order; a missing file gives the defaults.
Settings load_settings();
// Reads one given file (missing: defaults).
Settings load_settings_from(const std::filesystem::path& file);
// Writes SERVERPORT into an existing file, keeping every other line; false when the file (or its
// [Tessaro] section) does not exist: the key is never created.
bool store_server_port(const std::filesystem::path& file, int port);

}  // namespace tessaro
