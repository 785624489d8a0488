#pragma once
// The certificate of the HTTPS port: the files the settings name (CertificateFile, with its key
// in CertificateKeyFile or in the same file), else a self-signed certificate that the launcher
// makes once with openssl (P-256, the host's name and addresses as subject alternative names)
// and keeps beside the settings file: tessaro-https.crt, and tessaro-https.key readable by its
// owner only.
#include <QString>
#include <QStringList>

#include <optional>

#include "common/settings_file.h"
#include "launcher/platform.h"

namespace launcher {

inline constexpr QLatin1StringView kSelfSignedCertificate("tessaro-https.crt");
inline constexpr QLatin1StringView kSelfSignedKey("tessaro-https.key");
inline constexpr int kSelfSignedDays = 825;

struct HttpsFiles {
  QString certificate;
  QString key;
  QString note;  // what the user should know (a certificate just made), empty otherwise
};

struct CertificateSubject {
  QString host;           // the host's name
  QStringList addresses;  // numeric addresses the server is reached on
};

// The files, made when needed; nullopt with `error` when they cannot be had.
std::optional<HttpsFiles> https_files(const tessaro::Settings& settings, const QString& settings_file,
                                      const CertificateSubject& subject, LauncherPlatform& platform, QString& error);

// "DNS:host,DNS:localhost,IP:127.0.0.1,IP:::1,IP:<each address>" (names that are no plain host
// names are left out: the text is one argument of openssl).
QString subject_alt_names(const CertificateSubject& subject);

}  // namespace launcher
