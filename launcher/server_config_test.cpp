#include "launcher/server_config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "launcher/test_support.h"

namespace launcher {
namespace {

using testing::read_file;
using testing::write_file;

struct FillCase {
  const char* name;
  const char* text;
  ConfigValues values;
  const char* expected;
};

const FillCase kFillCases[] = {
    {"every placeholder, every occurrence",
     "ServerRoot \"/brisel\"\nDocumentRoot \"/brisel/htdocs\"\nListen 192.168.178.21:80\n"
     "ServerName 192.168.178.21:80\nSetEnv TESSARO_CONFIG \"@TESSARO_CONFIG@\"\n",
     {"/srv/office/brisel", "10.0.0.5", 8080, "/etc/tessaro.conf"},
     "ServerRoot \"/srv/office/brisel\"\nDocumentRoot \"/srv/office/brisel/htdocs\"\n"
     "Listen 10.0.0.5:8080\nServerName 10.0.0.5:8080\nSetEnv TESSARO_CONFIG \"/etc/tessaro.conf\"\n"},
    {"port 8080 in the template gets the port put before its 80",
     "Listen 127.0.0.1:8080\n",
     {"/b", "x", 9000, ""},
     "Listen 127.0.0.1:900080\n"},
    {"no address placeholder: only the path",
     "ServerRoot \"/brisel\"\nListen 80\n",
     {"/srv/b", "10.0.0.5", 8080, ""},
     "ServerRoot \"/srv/b\"\nListen 80\n"},
    {"case-sensitive", "ServerRoot \"/BRISEL\"\n", {"/srv/b", "10.0.0.5", 8080, ""}, "ServerRoot \"/BRISEL\"\n"},
    {"empty address (lookup failed)", "Listen 192.168.178.21:80\n", {"/b", "", 80, ""}, "Listen :80\n"},
    {"the path goes in first, the later rules see it",
     "Root /brisel\n",
     {"/mnt/c:80", "a", 81, ""},
     "Root /mnt/c:81\n"},
};

TEST(FillServerConfig, Cases) {
  for (const FillCase& c : kFillCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fill_server_config(QString::fromUtf8(c.text), c.values), QString::fromUtf8(c.expected));
  }
}

TEST(FillServerConfig, FoldersWithTheirQuotesEscaped) {
  const ConfigValues values{"/b",           "a", 80, "/t\".conf", 0, "", "", "/srv/da\"ten/post", "", "/var/lib/t\"s",
                            "/var/log/t\"l"};
  EXPECT_EQ(fill_server_config("XSendFilePath \"@TESSARO_DOCUMENTS@\"\nSetEnv X \"@TESSARO_DOCUMENTS@\"\n"
                               "SetEnv TESSARO_CONFIG \"@TESSARO_CONFIG@\"\nSetEnv TESSARO_STATE \"@TESSARO_STATE@\"\n"
                               "SetEnv TESSARO_LOGS \"@TESSARO_LOGS@\"\n",
                               values),
            QString("XSendFilePath \"/srv/da\\\"ten/post\"\nSetEnv X \"/srv/da\\\"ten/post\"\n"
                    "SetEnv TESSARO_CONFIG \"/t\\\".conf\"\nSetEnv TESSARO_STATE \"/var/lib/t\\\"s\"\n"
                    "SetEnv TESSARO_LOGS \"/var/log/t\\\"l\"\n"));
}

// The redirect to HTTPS names the configured address, and no later rule changes it.
TEST(FillServerConfig, ServerName) {
  const ConfigValues values{"/b", "0.0.0.0", 8080, "", 8443, "", "", "", "192.168.1.20"};
  EXPECT_EQ(fill_server_config("Listen 192.168.178.21:80\nServerName @SERVER_NAME@:80\n"
                               "RewriteRule ^/?(.*)$ https://@SERVER_NAME@:@HTTPS_PORT@/$1\n",
                               values),
            QString("Listen 0.0.0.0:8080\nServerName 192.168.1.20:8080\n"
                    "RewriteRule ^/?(.*)$ https://192.168.1.20:8443/$1\n"));
}

TEST(DocumentsFolder, AsTheWebModuleFindsIt) {
  QTemporaryDir root;
  const QString base = QFileInfo(root.path()).canonicalFilePath();
  ASSERT_TRUE(QDir(base).mkpath("Daten/POST"));
  ASSERT_TRUE(QDir(base).mkpath("brisel/scripts/daten"));
  ASSERT_TRUE(QFile::link(base + "/Daten", base + "/link"));
  const QString scripts = base + "/brisel/scripts";
  struct Case {
    const char* name;
    std::optional<QString> data_folder;
    QString expected;
  };
  const Case kCases[] = {
      {"names matched without regard to case", base + "/daten/", base + "/Daten/POST"},
      {"backslashes", QString(base + "/daten/").replace(u'/', u'\\'), base + "/Daten/POST"},
      {"a link: its real path", base + "/link/", base + "/Daten/POST"},
      {"relative to the web module's folder", QString("../../Daten/"), base + "/Daten/POST"},
      {"missing folder: the path as built", base + "/other/", base + "/other/post"},
      {"no separator at the end, as the web module joins it", base + "/daten", base + "/datenpost"},
      {"no data folder set", std::nullopt, scripts + "/datenpost"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(documents_folder(c.data_folder, scripts), c.expected);
  }
}

TEST(FillServerConfig, HttpsValuesGoInLastAndAreNotReplacedAgain) {
  const ConfigValues values{"/srv/b", "127.0.0.1", 8080, "/etc/t.conf", 8443, "/etc/brisel/c:80.crt", "/etc/k.key"};
  EXPECT_EQ(fill_server_config("Listen 192.168.178.21:@HTTPS_PORT@ https\n"
                               "SSLCertificateFile \"@CERTIFICATE_FILE@\"\n"
                               "SSLCertificateKeyFile \"@CERTIFICATE_KEY_FILE@\"\n",
                               values),
            QString("Listen 127.0.0.1:8443 https\nSSLCertificateFile \"/etc/brisel/c:80.crt\"\n"
                    "SSLCertificateKeyFile \"/etc/k.key\"\n"));
  EXPECT_EQ(fill_server_config("Listen 192.168.178.21:@HTTPS_PORT@\n", {"/b", "x", 80, ""}), QString("Listen x:0\n"));
}

TEST(WithCrlfLineEnds, EveryKindOfLineBreak) {
  EXPECT_EQ(with_crlf_line_ends("a\nb\r\nc\rd\n\n"), QString("a\r\nb\r\nc\r\nd\r\n\r\n"));
  EXPECT_EQ(with_crlf_line_ends("no break"), QString("no break"));
}

TEST(WriteServerConfig, ReplacesTheFileWithCrlfText) {
  QTemporaryDir folder;
  const QString file = folder.filePath("conf/httpd.conf");
  write_file(file, "old\n");
  ASSERT_EQ(write_server_config(file, "Listen 1.2.3.4:80\nServerRoot \"/ü\"\n"), QString());
  EXPECT_EQ(read_file(file), QByteArray("Listen 1.2.3.4:80\r\nServerRoot \"/\xC3\xBC\"\r\n"));
}

TEST(WriteServerConfig, MissingFolderFailsWithoutCreatingIt) {
  QTemporaryDir folder;
  EXPECT_FALSE(write_server_config(folder.filePath("conf/httpd.conf"), "x").isEmpty());
  EXPECT_FALSE(QFileInfo::exists(folder.filePath("conf")));
}

TEST(ReadConfigTemplate, MissingFileThrowsWithItsPath) {
  QTemporaryDir folder;
  const QString file = folder.filePath("conf/httpd.def");
  try {
    read_config_template(file);
    FAIL() << "no error";
  } catch (const FileOpenError& error) {
    EXPECT_NE(std::string(error.what()).find(file.toStdString()), std::string::npos) << error.what();
  }
  write_file(file, "ServerRoot \"/brisel\"\n");
  EXPECT_EQ(read_config_template(file), QString("ServerRoot \"/brisel\"\n"));
}

TEST(WithoutTrailingSeparator, KeepsTheRoot) {
  EXPECT_EQ(without_trailing_separator("/srv/brisel/"), QString("/srv/brisel"));
  EXPECT_EQ(without_trailing_separator("/srv/brisel"), QString("/srv/brisel"));
  EXPECT_EQ(without_trailing_separator("/"), QString("/"));
}

}  // namespace
}  // namespace launcher
