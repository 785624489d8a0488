/*
 * Checks how the settings file is found, read and changed, using real files in a temporary folder.
 * The reading tests write a small file, load it with load_settings_from and compare fields, errors
 * and warnings. The storing tests also compare the bytes left on disk, so line ends and
 * neighbouring lines count too. One table of cases comes from the source tree and goes through
 * setting_text and error_of. The search-order test changes environment variables of the whole
 * process and puts them back at its end.
 */
#include "common/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/support/temporary_folder.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;

class SettingsFileTest : public ::testing::Test {
 protected:
  // Binary mode brings "\r\n" and a byte order mark to disk unchanged. The unnamed stream closes
  // at the end of its statement, so the text is complete before the path is returned. A second
  // call with the same name replaces the earlier text, which the loops over cases rely on.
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

  tessaro_test::TemporaryFolder temporary_{"settings_file_test"};
  // Must stay below temporary_: members are initialised in the order of their declaration, and
  // this one asks temporary_ for its path.
  fs::path folder_ = temporary_.path();
};

TEST_F(SettingsFileTest, MissingFileGivesDefaults) {
  const Settings settings = load_settings_from(folder_ / "none.conf");
  EXPECT_FALSE(settings.DataFolder);
  EXPECT_FALSE(settings.ServerPort);
  EXPECT_EQ(settings.DemoUser, "DEMO");
  EXPECT_EQ(settings.DemoPassword, "GAST");
  EXPECT_EQ(settings.TablePassword, "GreenOrchid");
  EXPECT_EQ(settings.MakerUrl, "https://www.example.com/");
  EXPECT_EQ(settings.MapUrl, "https://www.openstreetmap.org/search?query=");
  EXPECT_FALSE(settings.ListenAddress);
  // Unset when no file was loaded; after a successful load it holds the path that was read.
  EXPECT_FALSE(settings.file);
}

TEST_F(SettingsFileTest, ReadsEveryValueOfTheSection) {
  // One text covers several rules: DATEN under [Other] is ignored, section and value names match
  // in any case, blanks around "=" are dropped, lines starting with ";" or "#" are skipped, quotes
  // keep the blanks inside them, and the first of two DATEN lines wins.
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
      "MapUrl=https://maps.example/?q=\r\n"
      "ListenAddress=127.0.0.1\r\n"
      "TablePassword=\" Blue \"\r\n"
      "DATEN=/second/\r\n");
  const Settings settings = load_settings_from(file);
  EXPECT_EQ(settings.DataFolder, "/srv/office/daten/");
  EXPECT_EQ(settings.ServerPort, 8080);
  EXPECT_EQ(settings.DemoUser, "Gast");
  EXPECT_EQ(settings.DemoPassword, "geheim");
  EXPECT_EQ(settings.MakerUrl, "https://maker.example/");
  // This value ends in a "=" of its own, so a line may be split only at its first one.
  EXPECT_EQ(settings.MapUrl, "https://maps.example/?q=");
  EXPECT_EQ(settings.ListenAddress, "127.0.0.1");
  EXPECT_EQ(settings.TablePassword, " Blue ");
  EXPECT_EQ(settings.file, file);
}

TEST_F(SettingsFileTest, ValuesAreKeptAsStored) {
  struct Case {
    const char* line;
    // Optional, so that a name that is not given stays distinct from one given without a value.
    std::optional<std::string> data_folder;
  };
  const Case kCases[] = {
      {"DATEN=D:\\Daten", "D:\\Daten"},      // no separator added
      {"DATEN=/srv/daten/", "/srv/daten/"},  // none removed
      {"DATEN=", ""},                        // present but empty
      {"DATE=/x/", std::nullopt},            // another name
  };
  for (const Case& c : kCases) {
    const Settings settings = load_settings_from(write(std::string("[Tessaro]\n") + c.line + "\n"));
    EXPECT_EQ(settings.DataFolder, c.data_folder) << c.line;
  }
}

// The shared table of cases (tests/settings/cases.tsv), which the programs read the same way.
struct SharedCase {
  std::string name, text, key, expected;
};

// Undoes the escapes that let a one-line, tab-separated field hold tabs and line ends. A backslash
// before a character without a special meaning yields that character, so two backslashes give one.
std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    if (c == 'n') out += '\n';
    else if (c == 'r') out += '\r';
    else if (c == 't') out += '\t';
    else if (c == 'x' && i + 2 < text.size()) {
      // Here i is on the "x". For \xE4 the two digits follow it, stoi gives 228 and the cast makes
      // that the byte 0xE4; i then moves to the last digit, and the loop steps past it. stoi
      // throws if it finds no hex digit.
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else out += c;
  }
  return out;
}

// A table that cannot be opened gives an empty list, not an error; the caller has to check the
// size.
std::vector<SharedCase> shared_cases() {
  std::ifstream in(TESSARO_SOURCE_DIR "/tests/settings/cases.tsv");
  std::vector<SharedCase> cases;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.front() == '#') continue;
    std::vector<std::string> fields;
    std::stringstream split(line);
    // getline yields no field after a final tab, so a line with an empty last column counts three
    // fields and is reported as malformed.
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    // ADD_FAILURE fails the test but lets the loop go on, so the remaining cases still run. Of a
    // good line only the second field is unescaped.
    if (fields.size() != 4) ADD_FAILURE() << "malformed case: " << line;
    else cases.push_back({fields[0], unescape(fields[1]), fields[2], fields[3]});
  }
  return cases;
}

TEST_F(SettingsFileTest, SharedTableOfCases) {
  const std::vector<SharedCase> cases = shared_cases();
  // Without this check an unreadable table would pass, since the loop below would have nothing to
  // do.
  ASSERT_GT(cases.size(), 20u);
  for (const SharedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = write(c.text);
    const Settings settings = load_settings_from(file);
    const std::optional<std::string> value = setting_text(settings, c.key);
    // The expected column has three forms: "=" and the exact value, "absent" for neither value nor
    // error, or "error: " and a part of the message.
    if (c.expected.starts_with("=")) {
      EXPECT_EQ(value, c.expected.substr(1));
      EXPECT_EQ(settings.error_of(c.key), nullptr);
    } else if (c.expected == "absent") {
      EXPECT_EQ(value, std::nullopt);
      EXPECT_EQ(settings.error_of(c.key), nullptr);
    } else {
      // Stops at a column in none of the three forms, before substr(7) below cuts off the seven
      // characters of "error: ".
      ASSERT_TRUE(c.expected.starts_with("error: ")) << c.expected;
      EXPECT_EQ(value, std::nullopt);
      const SettingsProblem* error = settings.error_of(c.key);
      ASSERT_NE(error, nullptr);
      EXPECT_NE(error->message.find(c.expected.substr(7)), std::string::npos) << error->message;
      EXPECT_TRUE(error->message.starts_with(file.string() + ":")) << error->message;
    }
  }
}

TEST_F(SettingsFileTest, ErrorsNameFileLineAndValue) {
  const fs::path file = write("[Tessaro]\r\nDATEN=/d/\r\nSERVERPORT=abc\r\n");
  const Settings settings = load_settings_from(file);
  ASSERT_EQ(settings.errors.size(), 1u);
  EXPECT_EQ(settings.errors[0].key, "SERVERPORT");
  EXPECT_EQ(settings.errors[0].line, 3);
  EXPECT_EQ(settings.errors[0].message, file.string() + ":3: SERVERPORT=abc is not a port number (1 to 65535)");
  // A bad value leaves only its own field unset; DATEN from the line before is still taken.
  EXPECT_FALSE(settings.ServerPort);
  EXPECT_EQ(settings.DataFolder, "/d/");
}

TEST_F(SettingsFileTest, WarningsForRepeatedUnknownAndStrayLines) {
  const fs::path file = write("[Tessaro]\nSERVERPORT=81\nServerPort=82\nSERVERPROT=83\nnur Text\n");
  const Settings settings = load_settings_from(file);
  EXPECT_EQ(settings.ServerPort, 81);
  EXPECT_TRUE(settings.errors.empty());
  ASSERT_EQ(settings.warnings.size(), 3u);
  EXPECT_EQ(settings.warnings[0].message, file.string() + ":3: SERVERPORT is given again; the value of line 2 counts");
  EXPECT_NE(settings.warnings[1].message.find(":4: unknown name \"SERVERPROT\""), std::string::npos);
  EXPECT_NE(settings.warnings[2].message.find(":5: \"nur Text\" is no \"name=value\" line"), std::string::npos);
}

TEST_F(SettingsFileTest, UnreadableFileIsAnError) {
  const fs::path file = write("[Tessaro]\nDATEN=/d/\n");
  fs::permissions(file, fs::perms::none);
  const bool root = ::geteuid() == 0;  // root reads it all the same
  const Settings settings = load_settings_from(file);
  if (!root) {
    // ASSERT rather than EXPECT, because the next line dereferences the pointer.
    ASSERT_NE(settings.error_of(""), nullptr);
    EXPECT_NE(settings.error_of("")->message.find("cannot be read"), std::string::npos);
    EXPECT_FALSE(settings.DataFolder);
  }
  const Settings folder = load_settings_from(folder_);
  ASSERT_NE(folder.error_of(""), nullptr);
  EXPECT_NE(folder.error_of("")->message.find("is a folder"), std::string::npos);
}

TEST_F(SettingsFileTest, CertificatePathsAreRelativeToTheSettingsFolder) {
  const fs::path file = write("[Tessaro]\nCertificateFile=office.crt\nCertificateKeyFile=/etc/k.key\n");
  const Settings settings = load_settings_from(file);
  // A relative path is resolved against the folder of the settings file, not the working
  // directory; the absolute path below stays as written.
  EXPECT_EQ(settings.CertificateFile, folder_ / "office.crt");
  EXPECT_EQ(settings.CertificateKeyFile, fs::path("/etc/k.key"));
}

TEST_F(SettingsFileTest, SearchOrder) {
  const char* saved = std::getenv("TESSARO_CONFIG");
  // Copied at once, since a later setenv may invalidate the pointer from getenv. After that the
  // pointer only tells whether the variable was set.
  const std::string saved_value = saved ? saved : "";
  ::setenv("TESSARO_CONFIG", (folder_ / "named.conf").c_str(), 1);
  // The named path is returned although no such file was written: the variable decides, not the
  // file's existence.
  EXPECT_EQ(settings_file_path(), folder_ / "named.conf");

  ::unsetenv("TESSARO_CONFIG");
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const std::string xdg_value = xdg ? xdg : "";
  ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
  EXPECT_EQ(settings_file_path(), folder_ / "Morvik" / "Tessaro.conf");

  ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  // A relative XDG_CONFIG_HOME is passed over and the search falls back to .config under HOME,
  // which can be checked only where HOME is set.
  if (const char* home = std::getenv("HOME"); home && *home) {
    EXPECT_EQ(settings_file_path(), fs::path(home) / ".config" / "Morvik" / "Tessaro.conf");
  }

  // A variable that was unset must be removed again, not set to an empty text. An ASSERT above
  // would return before this point and leave the changed values to later tests.
  if (xdg) ::setenv("XDG_CONFIG_HOME", xdg_value.c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
  if (saved) ::setenv("TESSARO_CONFIG", saved_value.c_str(), 1);
}

TEST_F(SettingsFileTest, StoreServerPortReplacesOrAddsTheValue) {
  struct Case {
    const char* before;
    const char* after;
  };
  // An existing value is replaced in place and its name written as SERVERPORT. A new one goes
  // after the section's last line with text, before the blank line. Line ends, a byte order mark
  // and a missing final line end are kept. If the section occurs twice, a value in the second
  // block is replaced there; with none in either, the line goes into the first.
  const Case kCases[] = {
      {"[Tessaro]\nDATEN=/d/\nSERVERPORT=80\n# end\n", "[Tessaro]\nDATEN=/d/\nSERVERPORT=9090\n# end\n"},
      {"[Tessaro]\nDATEN=/d/\n\n[Next]\nA=1\n", "[Tessaro]\nDATEN=/d/\nSERVERPORT=9090\n\n[Next]\nA=1\n"},
      {"[Tessaro]\r\nserverport=1\r\n", "[Tessaro]\r\nSERVERPORT=9090\r\n"},
      {"[Tessaro]\n", "[Tessaro]\nSERVERPORT=9090\n"},
      {"\xEF\xBB\xBF[Tessaro]\r\nDATEN=/d/\r\n", "\xEF\xBB\xBF[Tessaro]\r\nDATEN=/d/\r\nSERVERPORT=9090\r\n"},
      {"[Tessaro]\nDATEN=/d/", "[Tessaro]\nDATEN=/d/\nSERVERPORT=9090"},
      {"[Tessaro]\nA=1\n[Other]\nB=2\n[Tessaro]\nSERVERPORT=1\n",
       "[Tessaro]\nA=1\n[Other]\nB=2\n[Tessaro]\nSERVERPORT=9090\n"},
      {"[Tessaro]\nA=1\n\n[Other]\nB=2\n[Tessaro]\nC=3\n",
       "[Tessaro]\nA=1\nSERVERPORT=9090\n\n[Other]\nB=2\n[Tessaro]\nC=3\n"},
  };
  for (const Case& c : kCases) {
    const fs::path file = write(c.before);
    EXPECT_TRUE(store_server_port(file, 9090)) << c.before;
    EXPECT_EQ(read(file), c.after) << c.before;
    // Reading back shows that the loader finds the line wherever it was put, including in the
    // second [Tessaro] block.
    EXPECT_EQ(load_settings_from(file).ServerPort, 9090);
  }
}

TEST_F(SettingsFileTest, StoreServerPortNeverCreatesTheFileOrSection) {
  EXPECT_FALSE(store_server_port(folder_ / "missing.conf", 8080));
  EXPECT_FALSE(fs::exists(folder_ / "missing.conf"));
  const fs::path file = write("[Other]\nSERVERPORT=1\n");
  // The SERVERPORT under [Other] is no match, so the call fails and leaves the file's bytes alone.
  EXPECT_FALSE(store_server_port(file, 8080));
  EXPECT_EQ(read(file), "[Other]\nSERVERPORT=1\n");
}

TEST_F(SettingsFileTest, StoreKeepsOwnerGroupAndMode) {
  const fs::path file = write("[Tessaro]\nDATEN=/d/\n");
  // Mode 0640 differs from the 0644 a new file gets under the usual umask 022, so a rewrite that
  // lost the mode would show.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                  fs::perm_options::replace);
  // Giving a file to another user takes root, so owner and group are compared only then.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(file.c_str(), 1, 33), 0);  // another owner and group, as for www-data
  }
  ASSERT_TRUE(store_server_port(file, 8080));
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  // The mask drops the file type that st_mode also carries and keeps the permission, set-id and
  // sticky bits.
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(after.st_uid, 1u);
    EXPECT_EQ(after.st_gid, 33u);
  }
}

TEST_F(SettingsFileTest, StoreSettingMayAddTheSection) {
  // The last line has no line end. One has to be added before the new section, or the header would
  // run into "A=1".
  const fs::path file = write("[Other]\nA=1");
  EXPECT_TRUE(store_setting(file, "DATEN", "/srv/daten/", /*add_section=*/true));
  EXPECT_EQ(read(file), "[Other]\nA=1\n[Tessaro]\nDATEN=/srv/daten/\n");
  EXPECT_EQ(load_settings_from(file).DataFolder, "/srv/daten/");
  // The flag allows a new section, not a new file.
  EXPECT_FALSE(store_setting(folder_ / "missing.conf", "DATEN", "/x/", true));
  EXPECT_FALSE(fs::exists(folder_ / "missing.conf"));
}

}  // namespace
}  // namespace tessaro
