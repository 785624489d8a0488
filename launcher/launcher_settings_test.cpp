#include "launcher/launcher_settings.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "launcher/test_support.h"

namespace launcher {
namespace {

using testing::read_file;
using testing::ScopedEnvironment;
using testing::write_file;

TEST(SettingsFilePath, FollowsTheSearchOrder) {
  {
    ScopedEnvironment named("TESSARO_CONFIG", "/etc/tessaro/office.conf");
    ScopedEnvironment config("XDG_CONFIG_HOME", "/home/anna/.cfg");
    EXPECT_EQ(settings_file_path(), QString("/etc/tessaro/office.conf"));
  }
  {
    ScopedEnvironment named("TESSARO_CONFIG", std::nullopt);
    ScopedEnvironment config("XDG_CONFIG_HOME", "/home/anna/.cfg");
    EXPECT_EQ(settings_file_path(), QString("/home/anna/.cfg/Morvik/Tessaro.conf"));
  }
  {
    ScopedEnvironment named("TESSARO_CONFIG", "");
    ScopedEnvironment config("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnvironment home("HOME", "/home/anna");
    EXPECT_EQ(settings_file_path(), QString("/home/anna/.config/Morvik/Tessaro.conf"));
  }
  {
    ScopedEnvironment named("TESSARO_CONFIG", std::nullopt);
    ScopedEnvironment config("XDG_CONFIG_HOME", "relative/cfg");
    ScopedEnvironment home("HOME", "/home/anna");
    EXPECT_EQ(settings_file_path(), QString("/home/anna/.config/Morvik/Tessaro.conf"));
  }
  {
    ScopedEnvironment named("TESSARO_CONFIG", std::nullopt);
    ScopedEnvironment config("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnvironment home("HOME", std::nullopt);
    EXPECT_EQ(settings_file_path(), std::nullopt);
  }
}

struct ReadCase {
  const char* name;
  const char* text;  // nullptr: no file
  int port;
  std::optional<QString> address;
};

const ReadCase kReadCases[] = {
    {"no file", nullptr, 80, std::nullopt},
    {"no value", "[Tessaro]\nDATEN=/srv/daten/\n", 80, std::nullopt},
    {"port and address", "[Tessaro]\nDATEN=/srv/daten/\nSERVERPORT=8080\nListenAddress=127.0.0.1\n",
     8080, "127.0.0.1"},
    {"names in any case, blanks, CR LF", "[tessaro]\r\n  serverport = 9090 \r\nLISTENADDRESS= 10.0.0.7\r\n",
     9090, "10.0.0.7"},
    {"value of another section", "[Other]\nSERVERPORT=8080\n[Tessaro]\nDATEN=/x/\n", 80, std::nullopt},
    {"port no number", "[Tessaro]\nSERVERPORT=achtzig\n", 80, std::nullopt},
    {"empty address", "[Tessaro]\nListenAddress=\n", 80, std::nullopt},
    {"quoted address", "[Tessaro]\nListenAddress=\"127.0.0.1\"\n", 80, "127.0.0.1"},
    {"first value counts", "[Tessaro]\nSERVERPORT=81\nSERVERPORT=82\n", 81, std::nullopt},
    {"comments", "; SERVERPORT=1\n[Tessaro]\n# SERVERPORT=2\nSERVERPORT=3\n", 3, std::nullopt},
};

TEST(ReadLauncherSettings, Cases) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir folder;
    const QString file = folder.filePath("Tessaro.conf");
    if (c.text) write_file(file, c.text);
    const LauncherSettings settings = read_launcher_settings(file);
    EXPECT_EQ(settings.ServerPort, c.port);
    EXPECT_EQ(settings.ListenAddress, c.address);
  }
}

TEST(ReadLauncherSettings, DataFolderAsStored) {
  QTemporaryDir folder;
  const QString file = folder.filePath("Tessaro.conf");
  write_file(file, "[Tessaro]\r\ndaten = \"C:\\Buero\\Daten\\\"\r\nDATEN=/second/\r\n");
  EXPECT_EQ(read_launcher_settings(file).DataFolder, QString("C:\\Buero\\Daten\\"));
  write_file(file, "[Tessaro]\nDATEN=\n");
  EXPECT_EQ(read_launcher_settings(file).DataFolder, std::nullopt);
}

struct StoreCase {
  const char* name;
  const char* before;  // nullptr: no file
  bool stored;
  const char* after;   // nullptr: as before (or still no file)
};

const StoreCase kStoreCases[] = {
    {"value replaced in place", "[Tessaro]\nDATEN=/d/\nServerPort=8080\nDemoUser=DEMO\n", true,
     "[Tessaro]\nDATEN=/d/\nServerPort=9090\nDemoUser=DEMO\n"},
    {"value added after the section's last value", "[Tessaro]\nDATEN=/d/\n\n[Other]\nX=1\n", true,
     "[Tessaro]\nDATEN=/d/\nSERVERPORT=9090\n\n[Other]\nX=1\n"},
    {"CR LF kept", "[TESSARO]\r\nDATEN=/d/\r\n", true, "[TESSARO]\r\nDATEN=/d/\r\nSERVERPORT=9090\r\n"},
    {"no section: nothing written", "[Other]\nSERVERPORT=8080\n", false, nullptr},
    {"no file: none created", nullptr, false, nullptr},
};

TEST(StoreServerPort, WritesOnlyIntoAnExistingSection) {
  for (const StoreCase& c : kStoreCases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir folder;
    const QString file = folder.filePath("Tessaro.conf");
    if (c.before) write_file(file, c.before);
    EXPECT_EQ(store_server_port(file, 9090), c.stored);
    if (!c.before) {
      EXPECT_FALSE(QFile::exists(file));
    } else {
      EXPECT_EQ(read_file(file), QByteArray(c.after ? c.after : c.before));
    }
  }
}

TEST(StoreServerPort, StoredValueIsReadBack) {
  QTemporaryDir folder;
  const QString file = folder.filePath("Tessaro.conf");
  write_file(file, "[Tessaro]\nSERVERPORT=80\n");
  ASSERT_TRUE(store_server_port(file, 70000));
  EXPECT_EQ(read_launcher_settings(file).ServerPort, 70000);
}

}  // namespace
}  // namespace launcher
