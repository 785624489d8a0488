#include "common/settings_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tessaro {
namespace {

namespace fs = std::filesystem;

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("settings_file_test_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path write(std::string_view text, std::string_view name = "Tessaro.conf") {
    const fs::path file = folder_ / name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  fs::path folder_;
};

TEST_F(SettingsFileTest, MissingFileGivesDefaults) {
  const Settings settings = load_settings_from(folder_ / "none.conf");
  EXPECT_FALSE(settings.DataFolder);
  EXPECT_FALSE(settings.ServerPort);
  EXPECT_EQ(settings.DemoUser, "DEMO");
  EXPECT_EQ(settings.DemoPassword, "GAST");
  EXPECT_EQ(settings.TablePassword, "GreenOrchid");
  EXPECT_EQ(settings.MakerUrl, "https://www.example.com/");
  EXPECT_FALSE(settings.ListenAddress);
  EXPECT_FALSE(settings.file);
}

TEST_F(SettingsFileTest, ReadsEveryValueOfTheSection) {
  const fs::path file = write(
      "; office settings\r\n"
      "[Other]\r\n"
      "DATEN=/wrong/\r\n"
      "[tessaro]\r\n"
      "daten = /srv/office/daten/\r\n"
      "SERVERPORT=8080\r\n"
      "DemoUser=Gast\r\n"
      "demopassword=geheim\r\n"
      "# comment\r\n"
      "MakerUrl=https://maker.example/\r\n"
      "ListenAddress=127.0.0.1\r\n"
      "TablePassword=\" Blue \"\r\n"
      "DATEN=/second/\r\n");
  const Settings settings = load_settings_from(file);
  EXPECT_EQ(settings.DataFolder, "/srv/office/daten/");
  EXPECT_EQ(settings.ServerPort, 8080);
  EXPECT_EQ(settings.DemoUser, "Gast");
  EXPECT_EQ(settings.DemoPassword, "geheim");
  EXPECT_EQ(settings.MakerUrl, "https://maker.example/");
  EXPECT_EQ(settings.ListenAddress, "127.0.0.1");
  EXPECT_EQ(settings.TablePassword, " Blue ");
  EXPECT_EQ(settings.file, file);
}

TEST_F(SettingsFileTest, ValuesAreKeptAsStored) {
  struct Case {
    const char* line;
    std::optional<std::string> data_folder;
  };
  const Case kCases[] = {
      {"DATEN=D:\\Daten", "D:\\Daten"},       // no separator added
      {"DATEN=/srv/daten/", "/srv/daten/"},   // none removed
      {"DATEN=", ""},                         // present but empty
      {"DATE=/x/", std::nullopt},             // another name
  };
  for (const Case& c : kCases) {
    const Settings settings = load_settings_from(write(std::string("[Tessaro]\n") + c.line + "\n"));
    EXPECT_EQ(settings.DataFolder, c.data_folder) << c.line;
  }
}

TEST_F(SettingsFileTest, InvalidPortIsAbsent) {
  for (const char* port : {"abc", "0", "65536", "-1", "80x", ""}) {
    const Settings settings = load_settings_from(write(std::string("[Tessaro]\nSERVERPORT=") + port));
    EXPECT_FALSE(settings.ServerPort) << port;
  }
}

TEST_F(SettingsFileTest, SearchOrder) {
  const char* saved = std::getenv("TESSARO_CONFIG");
  const std::string saved_value = saved ? saved : "";
  ::setenv("TESSARO_CONFIG", (folder_ / "named.conf").c_str(), 1);
  EXPECT_EQ(settings_file_path(), folder_ / "named.conf");

  ::unsetenv("TESSARO_CONFIG");
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const std::string xdg_value = xdg ? xdg : "";
  ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
  EXPECT_EQ(settings_file_path(), folder_ / "Morvik" / "Tessaro.conf");

  ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  if (const char* home = std::getenv("HOME"); home && *home) {
    EXPECT_EQ(settings_file_path(), fs::path(home) / ".config" / "Morvik" / "Tessaro.conf");
  }

  if (xdg) ::setenv("XDG_CONFIG_HOME", xdg_value.c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
  if (saved) ::setenv("TESSARO_CONFIG", saved_value.c_str(), 1);
}

TEST_F(SettingsFileTest, StoreServerPortReplacesOrAddsTheValue) {
  struct Case {
    const char* before;
    const char* after;
  };
  const Case kCases[] = {
      {"[Tessaro]\nDATEN=/d/\nSERVERPORT=80\n# end\n", "[Tessaro]\nDATEN=/d/\nSERVERPORT=9090\n# end\n"},
      {"[Tessaro]\nDATEN=/d/\n\n[Next]\nA=1\n", "[Tessaro]\nDATEN=/d/\nSERVERPORT=9090\n\n[Next]\nA=1\n"},
      {"[Tessaro]\r\nserverport=1\r\n", "[Tessaro]\r\nSERVERPORT=9090\r\n"},
      {"[Tessaro]\n", "[Tessaro]\nSERVERPORT=9090\n"},
  };
  for (const Case& c : kCases) {
    const fs::path file = write(c.before);
    EXPECT_TRUE(store_server_port(file, 9090)) << c.before;
    EXPECT_EQ(read(file), c.after) << c.before;
    EXPECT_EQ(load_settings_from(file).ServerPort, 9090);
  }
}

TEST_F(SettingsFileTest, StoreServerPortNeverCreatesTheFileOrSection) {
  EXPECT_FALSE(store_server_port(folder_ / "missing.conf", 8080));
  EXPECT_FALSE(fs::exists(folder_ / "missing.conf"));
  const fs::path file = write("[Other]\nSERVERPORT=1\n");
  EXPECT_FALSE(store_server_port(file, 8080));
  EXPECT_EQ(read(file), "[Other]\nSERVERPORT=1\n");
}

}  // namespace
}  // namespace tessaro
