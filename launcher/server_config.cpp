#include "launcher/server_config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "common/files.h"

namespace launcher {
namespace {

// A value that stands between double quotes in the configuration.
QString quoted_inside(QString value) { return value.replace(u'"', QLatin1StringView("\\\"")); }

}  // namespace

QString read_config_template(const QString& path) {
  QFile in(path);
  if (!in.open(QIODevice::ReadOnly)) {
    throw FileOpenError(
        QStringLiteral("Datei \"%1\" kann nicht geöffnet werden. %2").arg(path, in.errorString()).toStdString());
  }
  return QString::fromUtf8(in.readAll());
}

QString fill_server_config(QString text, const ConfigValues& values) {
  text.replace(kPathPlaceholder, values.server_folder_path, Qt::CaseSensitive);
  text.replace(kAddressPlaceholder, values.listen_address, Qt::CaseSensitive);
  text.replace(kPortPlaceholder, u':' + QString::number(values.port), Qt::CaseSensitive);
  text.replace(kSettingsPlaceholder, quoted_inside(values.settings_file), Qt::CaseSensitive);
  text.replace(kHttpsPortPlaceholder, QString::number(values.https_port), Qt::CaseSensitive);
  text.replace(kCertificatePlaceholder, quoted_inside(values.certificate_file), Qt::CaseSensitive);
  text.replace(kCertificateKeyPlaceholder, quoted_inside(values.certificate_key_file), Qt::CaseSensitive);
  text.replace(kDocumentsPlaceholder, quoted_inside(values.documents_folder), Qt::CaseSensitive);
  text.replace(kServerNamePlaceholder, values.server_name, Qt::CaseSensitive);
  text.replace(kStatePlaceholder, quoted_inside(values.state_folder), Qt::CaseSensitive);
  text.replace(kLogsPlaceholder, quoted_inside(values.logs_folder), Qt::CaseSensitive);
  return text;
}

QString documents_folder(const std::optional<QString>& data_folder, const QString& scripts_folder) {
  // As the web module builds it: the data folder exactly as stored, then "post".
  const QString data = data_folder ? *data_folder : scripts_folder + QLatin1StringView("/daten");
  QString path = QString::fromStdString(tessaro::to_slash_path((data + QLatin1StringView("post")).toStdString()));
  if (!path.startsWith(u'/')) path = scripts_folder + u'/' + path;
  path = QDir::cleanPath(path);
  if (const auto found = tessaro::resolve_nocase(path.toStdString())) {
    const QString real = QFileInfo(QString::fromStdString(found->string())).canonicalFilePath();
    if (!real.isEmpty()) path = real;
  }
  return without_trailing_separator(path);
}

QString with_crlf_line_ends(const QString& text) {
  QString result;
  result.reserve(text.size() + text.size() / 16);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'\r') {
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      result += QLatin1StringView("\r\n");
    } else if (c == u'\n') {
      result += QLatin1StringView("\r\n");
    } else {
      result += c;
    }
  }
  return result;
}

QString write_server_config(const QString& path, const QString& text) {
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly)) return out.errorString();
  out.write(with_crlf_line_ends(text).toUtf8());
  if (!out.commit()) return out.errorString();
  return {};
}

QString without_trailing_separator(const QString& folder) {
  return folder.size() > 1 && folder.endsWith(u'/') ? folder.chopped(1) : folder;
}

}  // namespace launcher
