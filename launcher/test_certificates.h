/*
 * Generates a fresh key and certificate on each call, so no key material is kept in the source.
 * make_pair fills in an X509 object and signs it, then passes each PEM writer to pem_of, which
 * collects the output in a memory BIO. The returned byte arrays are copies, independent of the
 * libcrypto objects freed at the end.
 */
#pragma once
// Certificates for the launcher's tests, made with libcrypto: a P-256 key and a self-signed
// certificate for it, as PEM text.
#include <QByteArray>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace launcher::testing {

struct Pair {
  QByteArray certificate;
  QByteArray key;
  QByteArray encrypted_key;  // the same key under the pass phrase "geheim"
};

inline QByteArray pem_of(const std::function<int(BIO*)>& write) {
  // The BIO owns the bytes that data points to, so they must be copied into the QByteArray before
  // it is freed.
  const std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
  if (write(out.get()) != 1) throw std::runtime_error("PEM");
  char* data = nullptr;
  const long size = BIO_get_mem_data(out.get(), &data);
  return QByteArray(data, static_cast<qsizetype>(size));
}

inline Pair make_pair() {
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  const std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
  // The version field counts from zero: 2 means X.509 v3.
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
  // Valid from now for 86400 seconds, one day.
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400);
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("buero-pc"), -1, -1, 0);
  X509_set_issuer_name(certificate.get(), name);
  X509_set_pubkey(certificate.get(), key.get());
  // The signature covers the fields set above, so signing comes last.
  X509_sign(certificate.get(), key.get(), EVP_sha256());
  Pair pair;
  pair.certificate = pem_of([&](BIO* out) { return PEM_write_bio_X509(out, certificate.get()); });
  pair.key =
      pem_of([&](BIO* out) { return PEM_write_bio_PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
  pair.encrypted_key = pem_of([&](BIO* out) {
    return PEM_write_bio_PKCS8PrivateKey(out, key.get(), EVP_aes_256_cbc(), nullptr, 0, nullptr,
                                         const_cast<char*>("geheim"));
  });
  return pair;
}

}  // namespace launcher::testing
