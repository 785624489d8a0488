/*
 * Chooses the certificate and key for the HTTPS port. https_files prefers the files named in the
 * settings, then a pair already lying beside the settings file, and calls make_self_signed only
 * when neither is there. That function writes an openssl configuration, lets the platform run
 * openssl in a temporary folder, and moves the results to the fixed names under which the next
 * start finds them. Host name and addresses pass through character checks first, because they end
 * up as raw text in the configuration.
 */
#include "launcher/https_setup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "launcher/service_user.h"

namespace launcher {
namespace {

constexpr std::chrono::seconds kOpensslTimeout{60};

// One letter or digit and up to 252 more characters, 253 in all. Comma and colon do not match,
// since they would begin another entry in the subjectAltName list.
bool plain_host_name(const QString& name) {
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]{0,252})$"));
  return pattern.match(name).hasMatch();
}

bool numeric_address(const QString& address) {
  static const QRegularExpression pattern(QStringLiteral("^[0-9A-Fa-f.:]+$"));
  return pattern.match(address).hasMatch();
}

// Makes the pair in a private folder beside the settings, then moves both into place.
std::optional<HttpsFiles> make_self_signed(const QString& folder, const CertificateSubject& subject,
                                           LauncherPlatform& platform, QString& error) {
  const QString certificate = QDir(folder).filePath(kSelfSignedCertificate);
  const QString key = QDir(folder).filePath(kSelfSignedKey);
  const QString advice = QStringLiteral(
      " Nennen Sie stattdessen ein Zertifikat mit CertificateFile und CertificateKeyFile in den Einstellungen.");
  // QTemporaryDir makes a folder that only its owner can enter and removes it with its contents on
  // each return. Lying inside the target folder, it is on the same file system, so the renames
  // below need no copying.
  QTemporaryDir work(QDir(folder).filePath(QStringLiteral(".tessaro-https-XXXXXX")));
  if (!work.isValid()) {
    error = QStringLiteral("In %1 kann kein selbst signiertes Zertifikat angelegt werden: %2.%3")
                .arg(folder, work.errorString(), advice);
    return std::nullopt;
  }
  // A leaf certificate for the server (not a CA), as its own trust anchor.
  const QString host = plain_host_name(subject.host) ? subject.host : QStringLiteral("localhost");
  const QString config = work.filePath(QStringLiteral("openssl.cnf"));
  QFile config_file(config);
  if (!config_file.open(QIODevice::WriteOnly)) {
    error = QStringLiteral("In %1 kann kein selbst signiertes Zertifikat angelegt werden: %2.%3")
                .arg(folder, config_file.errorString(), advice);
    return std::nullopt;
  }
  // "prompt = no" makes openssl take the subject from this text instead of asking for it. A host
  // that is no plain name appears as localhost in CN and is left out of the subjectAltName list.
  config_file.write(QStringLiteral("[req]\ndistinguished_name = subject\nx509_extensions = server\n"
                                   "prompt = no\n[subject]\nCN = %1\n[server]\n"
                                   "basicConstraints = critical,CA:FALSE\n"
                                   "keyUsage = critical,digitalSignature\n"
                                   "extendedKeyUsage = serverAuth\n"
                                   "subjectKeyIdentifier = hash\n"
                                   "subjectAltName = %2\n")
                        .arg(host, subject_alt_names(subject))
                        .toUtf8());
  // Closing writes out the buffered text; openssl is a separate process and reads the file by its
  // name.
  config_file.close();
  // With -x509 openssl writes a finished certificate instead of a request, and with -nodes a key
  // without a passphrase, which it would otherwise ask for.
  const ProgramRun run =
      platform.run_program(QStringLiteral("openssl"),
                           {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-config"), config,
                            QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-sha256"),
                            QStringLiteral("-nodes"), QStringLiteral("-days"), QString::number(kSelfSignedDays),
                            QStringLiteral("-keyout"), work.filePath(kSelfSignedKey), QStringLiteral("-out"),
                            work.filePath(kSelfSignedCertificate)},
                           kOpensslTimeout);
  // Comes before the look at exit_code, which says something about openssl only if it ran.
  if (!run.started) {
    error = QStringLiteral("openssl fehlt (Debian-Paket openssl): kein selbst signiertes Zertifikat.") + advice;
    return std::nullopt;
  }
  if (run.exit_code != 0) {
    error = QStringLiteral("openssl konnte kein selbst signiertes Zertifikat anlegen:\n%1").arg(run.output.trimmed());
    return std::nullopt;
  }
  // Set while both files are still in the private folder, so they arrive at their final place with
  // these modes.
  QFile::setPermissions(work.filePath(kSelfSignedKey), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  QFile::setPermissions(work.filePath(kSelfSignedCertificate), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                   QFileDevice::ReadGroup | QFileDevice::ReadOther);
  // QFile::rename does not replace an existing file. One half of an older pair may still be there,
  // for example a certificate whose key was deleted, and it is of no use with the new half.
  QFile::remove(key);
  QFile::remove(certificate);
  // The key goes first. If the certificate then cannot be moved, https_files finds only half a
  // pair at the next start and makes a new one.
  if (!QFile::rename(work.filePath(kSelfSignedKey), key) ||
      !QFile::rename(work.filePath(kSelfSignedCertificate), certificate)) {
    error = QStringLiteral("Das selbst signierte Zertifikat kann nicht in %1 abgelegt werden.%2").arg(folder, advice);
    return std::nullopt;
  }
  // Started as root: the service's user reads them at its next start.
  for (const QString& file : {key, certificate}) {
    if (const QString problem = hand_to_service_user(file); !problem.isEmpty()) {
      error = problem;
      return std::nullopt;
    }
  }
  HttpsFiles files{certificate, key, {}};
  // The first arg call fills %1 and %2 together; each later one fills the lowest number left, so
  // the days must come before the names.
  files.note = QStringLiteral(
                   "Selbst signiertes Zertifikat für HTTPS angelegt: %1 (Schlüssel %2, nur für seinen "
                   "Eigentümer lesbar; %3 Tage gültig; für %4). Browser warnen, bis ihm vertraut wird. Für "
                   "ein eigenes Zertifikat tragen Sie CertificateFile und CertificateKeyFile in den "
                   "Einstellungen ein; für ein neues löschen Sie beide Dateien.")
                   .arg(certificate, key)
                   .arg(kSelfSignedDays)
                   .arg(subject_alt_names(subject));
  return files;
}

}  // namespace

QString subject_alt_names(const CertificateSubject& subject) {
  QStringList names;
  // localhost is left to the fixed entries below, which would otherwise repeat it.
  if (plain_host_name(subject.host) && subject.host != QLatin1StringView("localhost")) {
    names << QStringLiteral("DNS:") + subject.host;
  }
  names << QStringLiteral("DNS:localhost") << QStringLiteral("IP:127.0.0.1") << QStringLiteral("IP:::1");
  for (const QString& address : subject.addresses) {
    const QString entry = QStringLiteral("IP:") + address;
    if (numeric_address(address) && !names.contains(entry)) names << entry;
  }
  return names.join(u',');
}

std::optional<HttpsFiles> https_files(const tessaro::Settings& settings, const QString& settings_file,
                                      const CertificateSubject& subject, LauncherPlatform& platform, QString& error) {
  // A named certificate settles the matter even if the file does not exist: nothing is made in its
  // place. CertificateKeyFile without CertificateFile has no effect here.
  if (settings.CertificateFile) {
    HttpsFiles files;
    files.certificate = QString::fromStdString(settings.CertificateFile->string());
    // Without a key file of its own, the certificate file is taken to hold the key as well.
    files.key = settings.CertificateKeyFile ? QString::fromStdString(settings.CertificateKeyFile->string())
                                            : files.certificate;
    return files;  // checked with its key before the server starts
  }
  const QString folder = QFileInfo(settings_file).absolutePath();
  const QString certificate = QDir(folder).filePath(kSelfSignedCertificate);
  const QString key = QDir(folder).filePath(kSelfSignedKey);
  // Both files must be there. The pair is then reused as it is, whatever host and addresses the
  // subject now holds; a new one is made only after one of the files is gone. The empty note keeps
  // the user from being told again.
  if (QFileInfo(certificate).isFile() && QFileInfo(key).isFile()) return HttpsFiles{certificate, key, {}};
  return make_self_signed(folder, subject, platform, error);
}

}  // namespace launcher
