/*
 * Follows https_files through its outcomes: files named in the settings, a pair made and then
 * reused, and the two failures with their messages. FakePlatform stands in where openssl must not
 * run or must seem to be missing. The test that makes a certificate uses SystemPlatform and needs
 * a real openssl, which it also calls to read the result back.
 */
#include "launcher/https_setup.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "launcher/test_fakes.h"
#include "launcher/test_support.h"

namespace launcher {
namespace {

using testing::write_file;

TEST(SubjectAltNames, HostLoopbackAndAddresses) {
  // The repeated address must come out once, and the link-local one stays: the list is filtered by
  // characters, not by reachability.
  EXPECT_EQ(subject_alt_names({"buero-pc", {"192.168.1.20", "192.168.1.20", "fe80::1"}}),
            QString("DNS:buero-pc,DNS:localhost,IP:127.0.0.1,IP:::1,IP:192.168.1.20,IP:fe80::1"));
  // Text that would add entries of its own is left out.
  EXPECT_EQ(subject_alt_names({"evil,IP:1.2.3.4", {"1.2.3.4,DNS:x"}}), QString("DNS:localhost,IP:127.0.0.1,IP:::1"));
}

// The named files as they are (their check with the key comes before the server starts).
TEST(HttpsFiles, NamedFilesAreTakenAsTheyAre) {
  QTemporaryDir folder;
  testing::FakePlatform platform;
  tessaro::Settings settings;
  settings.HttpsPort = 8443;
  // The file is not created, so the test also shows that https_files does not look for it.
  settings.CertificateFile = folder.filePath("office.pem").toStdString();
  QString error;
  auto files = https_files(settings, folder.filePath("Tessaro.conf"), {}, platform, error);
  ASSERT_TRUE(files);
  EXPECT_EQ(files->certificate, folder.filePath("office.pem"));
  EXPECT_EQ(files->key, folder.filePath("office.pem"));  // the key in the same file
  EXPECT_TRUE(files->note.isEmpty());

  settings.CertificateKeyFile = folder.filePath("office.key").toStdString();
  files = https_files(settings, folder.filePath("Tessaro.conf"), {}, platform, error);
  ASSERT_TRUE(files);
  EXPECT_EQ(files->key, folder.filePath("office.key"));
  // Nothing was run in either call: naming a certificate keeps openssl out of it.
  EXPECT_TRUE(platform.ran.isEmpty());
}

TEST(HttpsFiles, SelfSignedCertificateMadeOnceBesideTheSettings) {
  QTemporaryDir folder;
  SystemPlatform platform;
  tessaro::Settings settings;
  settings.HttpsPort = 8443;
  QString error;
  const auto made = https_files(settings, folder.filePath("Tessaro.conf"), {"buero-pc", {"10.0.0.7"}}, platform, error);
  ASSERT_TRUE(made) << error.toStdString();
  EXPECT_EQ(made->certificate, folder.filePath("tessaro-https.crt"));
  EXPECT_EQ(made->key, folder.filePath("tessaro-https.key"));
  EXPECT_TRUE(made->note.contains(made->certificate));
  EXPECT_TRUE(made->note.contains("CertificateFile und CertificateKeyFile"));
  // Qt reports the rights of the current user beside those of the owner. The user bits depend on
  // who runs the test and are masked out; what is left must be exactly the owner's read and write,
  // with nothing for group or others.
  EXPECT_EQ(QFile::permissions(made->key) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  // Hidden entries are listed too, so a temporary folder left behind, whose name starts with a
  // dot, would fail here.
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            (QStringList{"tessaro-https.crt", "tessaro-https.key"}));

  QProcess x509;
  x509.start("openssl", {"x509", "-noout", "-text", "-in", made->certificate});
  ASSERT_TRUE(x509.waitForFinished());
  const QString text = QString::fromUtf8(x509.readAllStandardOutput());
  // openssl prints ::1 in its long form and puts a space after each comma, so this differs from
  // the text of subject_alt_names.
  EXPECT_TRUE(
      text.contains("DNS:buero-pc, DNS:localhost, IP Address:127.0.0.1, IP Address:0:0:0:0:0:0:0:1, "
                    "IP Address:10.0.0.7"))
      << text.toStdString();
  EXPECT_TRUE(text.contains("prime256v1")) << text.toStdString();

  // The next start takes the same files.
  const QByteArray first = testing::read_file(made->certificate);
  // The subject has lost its address, yet the same pair must come back.
  const auto again = https_files(settings, folder.filePath("Tessaro.conf"), {"buero-pc", {}}, platform, error);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->note.isEmpty());
  // A newly made certificate would carry another key, so equal bytes prove that the file was
  // reused.
  EXPECT_EQ(testing::read_file(again->certificate), first);
}

TEST(HttpsFiles, WhyNoSelfSignedCertificate) {
  QTemporaryDir folder;
  tessaro::Settings settings;
  settings.HttpsPort = 8443;
  QString error;
  testing::FakePlatform no_openssl;
  // The first value is started: openssl could not be run at all, which gives another message than
  // a failed run.
  no_openssl.run_result = {false, -1, {}};
  EXPECT_FALSE(https_files(settings, folder.filePath("Tessaro.conf"), {}, no_openssl, error));
  EXPECT_TRUE(error.startsWith("openssl fehlt (Debian-Paket openssl)")) << error.toStdString();

  // A settings file in a folder that cannot hold more files (here: below a plain file).
  write_file(folder.filePath("file"), "x");
  SystemPlatform platform;
  // The settings folder is itself a plain file here, so the temporary folder cannot be made and
  // the attempt ends before openssl is called.
  EXPECT_FALSE(https_files(settings, folder.filePath("file/Tessaro.conf"), {}, platform, error));
  EXPECT_TRUE(error.startsWith("In " + folder.filePath("file") + " kann kein selbst signiertes Zertifikat"))
      << error.toStdString();
}

}  // namespace
}  // namespace launcher
