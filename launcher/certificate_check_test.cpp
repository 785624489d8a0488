/*
 * Runs certificate_problem over a table of file pairs and compares the messages. The test makes
 * two certificate and key pairs, writes them and unusable variants into a temporary folder, then
 * walks the table, whose file names are relative to that folder.
 */
#include "launcher/certificate_check.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "launcher/test_certificates.h"
#include "launcher/test_support.h"

namespace launcher {
namespace {

using testing::make_pair;
using testing::Pair;
using testing::write_file;

struct CertificateCase {
  const char* name;
  const char* certificate_file;
  const char* key_file;
  const char* problem;  // "" for a usable pair; else a part of the message ("%d" is the folder)
};

// The names must match the files written in the test below; missing.pem and missing.key are
// deliberately not among them.
const CertificateCase kCases[] = {
    {"certificate and key in two files", "office.pem", "office.key", ""},
    {"both in one file", "both.pem", "both.pem", ""},
    {"a file without a key", "office.pem", "office.pem",
     "%d/office.pem enthält keinen privaten Schlüssel: nennen Sie ihn mit CertificateKeyFile."},
    {"the key of another certificate", "office.pem", "other.key",
     "Zertifikat %d/office.pem und Schlüssel %d/other.key gehören nicht zusammen."},
    {"garbage for a certificate", "garbage.pem", "office.key",
     "%d/garbage.pem enthält kein Zertifikat im PEM-Format (CertificateFile)."},
    {"a certificate for a key", "office.pem", "office.pem.copy",
     "%d/office.pem.copy enthält keinen privaten Schlüssel im PEM-Format (CertificateKeyFile)."},
    {"a key with a pass phrase", "office.pem", "encrypted.key", "mit einer Passphrase verschlüsselt"},
    {"no certificate file", "missing.pem", "office.key", "Das Zertifikat %d/missing.pem gibt es nicht."},
    {"no key file", "office.pem", "missing.key", "Der Schlüssel %d/missing.key gibt es nicht."},
    {"a folder for a key", "office.pem", "folder", "Der Schlüssel %d/folder kann nicht gelesen werden"},
};

TEST(CertificateProblem, Cases) {
  QTemporaryDir folder;
  const Pair pair = make_pair();
  // Its key parses without trouble but belongs to another certificate, so that case gets as far as
  // the final comparison.
  const Pair other = make_pair();
  write_file(folder.filePath("office.pem"), pair.certificate);
  write_file(folder.filePath("office.pem.copy"), pair.certificate);
  write_file(folder.filePath("office.key"), pair.key);
  write_file(folder.filePath("both.pem"), pair.certificate + pair.key);
  write_file(folder.filePath("other.key"), other.key);
  write_file(folder.filePath("encrypted.key"), pair.encrypted_key);
  // The PEM markers are right and only the content is not, so the parser has to refuse the body.
  write_file(folder.filePath("garbage.pem"), "-----BEGIN CERTIFICATE-----\nnicht base64\n-----END CERTIFICATE-----\n");
  QDir(folder.path()).mkdir("folder");
  for (const CertificateCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const QString problem = certificate_problem(folder.filePath(c.certificate_file), folder.filePath(c.key_file));
    // The folder's path is known only at run time, so it is filled in here.
    const QString expected = QString(c.problem).replace("%d", folder.path());
    // Needs its own branch: every text contains the empty one, so contains() would accept any
    // message for a usable pair.
    if (expected.isEmpty()) {
      EXPECT_EQ(problem, QString());
    } else {
      // A part is enough, which lets the folder case leave out the reason given in brackets.
      EXPECT_TRUE(problem.contains(expected)) << problem.toStdString();
    }
  }
}

}  // namespace
}  // namespace launcher
