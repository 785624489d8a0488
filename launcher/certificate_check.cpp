/*
 * Reads a certificate and a private key from PEM files with OpenSSL and returns a German message
 * for the first problem, or an empty text. The steps build on each other: read and parse the
 * certificate, read and parse the key, then compare the two. The smart pointers free the OpenSSL
 * objects on every early return.
 */
#include "launcher/certificate_check.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <optional>

namespace launcher {
namespace {

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// No pass phrase is given: an encrypted key does not open (and nothing asks on the terminal).
int no_pass_phrase(char*, int, int, void*) { return -1; }

// The file's bytes; nullopt with `problem` when it cannot be read.
std::optional<QByteArray> read_pem(const QString& what, const QString& path, QString& problem) {
  QFile file(path);
  if (!QFileInfo::exists(path)) {
    problem = QStringLiteral("%1 %2 gibt es nicht.").arg(what, path);
    return std::nullopt;
  }
  if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
    problem = QStringLiteral("%1 %2 kann nicht gelesen werden (%3).").arg(what, path, file.errorString());
    return std::nullopt;
  }
  return file.readAll();
}

// The BIO reads from the array without copying it, so `bytes` must outlive it. The callers below
// keep the array in a local and use the BIO within one statement.
std::unique_ptr<BIO, BioFree> memory_bio(const QByteArray& bytes) {
  return std::unique_ptr<BIO, BioFree>(BIO_new_mem_buf(bytes.constData(), static_cast<int>(bytes.size())));
}

QString check(const QString& certificate_file, const QString& key_file) {
  QString problem;
  const auto certificate_pem = read_pem(QStringLiteral("Das Zertifikat"), certificate_file, problem);
  if (!certificate_pem) return problem;
  // Takes the first certificate in the file; any that follow are not looked at.
  const std::unique_ptr<X509, X509Free> certificate(
      PEM_read_bio_X509(memory_bio(*certificate_pem).get(), nullptr, no_pass_phrase, nullptr));
  if (!certificate) {
    return QStringLiteral("%1 enthält kein Zertifikat im PEM-Format (CertificateFile).").arg(certificate_file);
  }
  // With the same path for both, the bytes already read serve again.
  const auto key_pem = key_file == certificate_file ? certificate_pem
                                                    : read_pem(QStringLiteral("Der Schlüssel"), key_file, problem);
  if (!key_pem) return problem;
  const std::unique_ptr<EVP_PKEY, KeyFree> key(
      PEM_read_bio_PrivateKey(memory_bio(*key_pem).get(), nullptr, no_pass_phrase, nullptr));
  if (!key) {
    // Both PEM forms of an encrypted key contain this word in clear text. It is tested before the
    // shared-file case, which would otherwise report such a key as missing.
    if (key_pem->contains("ENCRYPTED")) {
      return QStringLiteral(
                 "Der Schlüssel in %1 ist mit einer Passphrase verschlüsselt; der Webserver startet ohne "
                 "Eingabe. Speichern Sie ihn unverschlüsselt (nur für den Dienst lesbar).")
          .arg(key_file);
    }
    if (key_file == certificate_file) {
      return QStringLiteral("%1 enthält keinen privaten Schlüssel: nennen Sie ihn mit CertificateKeyFile.")
          .arg(certificate_file);
    }
    return QStringLiteral("%1 enthält keinen privaten Schlüssel im PEM-Format (CertificateKeyFile).").arg(key_file);
  }
  // Compares the public key in the certificate with the private key; validity dates and issuer
  // play no part.
  if (X509_check_private_key(certificate.get(), key.get()) != 1) {
    return QStringLiteral("Zertifikat %1 und Schlüssel %2 gehören nicht zusammen.").arg(certificate_file, key_file);
  }
  return {};
}

}  // namespace

QString certificate_problem(const QString& certificate_file, const QString& key_file) {
  QString problem = check(certificate_file, key_file);
  // The queue belongs to the thread, and an entry left there could be taken for the failure of a
  // later OpenSSL call.
  ERR_clear_error();  // what OpenSSL noted on the way is said above, or did not matter
  return problem;
}

}  // namespace launcher
