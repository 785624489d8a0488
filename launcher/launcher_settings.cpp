/*
 * Finds an INI settings file, reads three launcher values from it and rewrites the port in place.
 * The reader and the writer share the same line helpers, so both recognise sections and names by
 * the same rules. Each call loads the whole file afresh and nothing is cached, so a stored port
 * shows up only in settings read afterwards. The path is passed in by the caller, normally after
 * checking that the search found one.
 */
#include "launcher/launcher_settings.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

namespace launcher {
namespace {

constexpr QLatin1StringView kSection("Tessaro");
constexpr QLatin1StringView kServerPort("SERVERPORT");
constexpr QLatin1StringView kListenAddress("ListenAddress");
constexpr QLatin1StringView kDataFolder("DATEN");

QString environment(const char* name) { return qEnvironmentVariable(name); }

// "[Name]" -> "Name"; nullopt for any other line.
std::optional<QString> section_name(const QString& trimmed_line) {
  if (trimmed_line.size() < 2 || !trimmed_line.startsWith(u'[') || !trimmed_line.endsWith(u']')) {
    return std::nullopt;
  }
  return trimmed_line.mid(1, trimmed_line.size() - 2).trimmed();
}

bool is_our_section(const QString& name) { return name.compare(kSection, Qt::CaseInsensitive) == 0; }

// "Name = value" -> name; empty for comments and lines without "=".
QString value_name(const QString& trimmed_line) {
  if (trimmed_line.startsWith(u';') || trimmed_line.startsWith(u'#')) return {};
  const qsizetype equals = trimmed_line.indexOf(u'=');
  return equals < 0 ? QString() : trimmed_line.left(equals).trimmed();
}

// The value after "=", trimmed; a value in double quotes loses them (as agendo reads it).
QString value_text(const QString& trimmed_line) {
  // Splits at the first "=", so "DATEN=/a=b" gives "/a=b". Callers match the name first, which
  // guarantees that the line has an "=".
  const QString value = trimmed_line.mid(trimmed_line.indexOf(u'=') + 1).trimmed();
  // The size check keeps a lone quote character from counting as both the opening and the closing
  // quote.
  const bool quoted = value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"');
  return quoted ? value.mid(1, value.size() - 2) : value;
}

std::optional<QString> read_text(const QString& file) {
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly)) return std::nullopt;
  return QString::fromUtf8(in.readAll());
}

}  // namespace

std::optional<QString> settings_file_path() {
  if (const QString named = environment("TESSARO_CONFIG"); !named.isEmpty()) return named;
  // A relative or empty value is passed over and the search goes on to HOME.
  if (const QString config = environment("XDG_CONFIG_HOME"); config.startsWith(u'/')) {
    return config + QLatin1StringView("/Morvik/Tessaro.conf");
  }
  if (const QString home = environment("HOME"); !home.isEmpty()) {
    return home + QLatin1StringView("/.config/Morvik/Tessaro.conf");
  }
  return std::nullopt;
}

LauncherSettings read_launcher_settings(const QString& file) {
  LauncherSettings settings;
  const std::optional<QString> text = read_text(file);
  if (!text) return settings;
  bool in_section = false;
  bool port_seen = false;
  bool address_seen = false;
  bool data_seen = false;
  // Splitting at "\n" also handles CRLF files, because trimming each line removes the "\r".
  for (const QString& raw : text->split(u'\n')) {
    const QString line = raw.trimmed();
    if (const auto section = section_name(line)) {
      in_section = is_our_section(*section);
      continue;
    }
    if (!in_section) continue;
    const QString name = value_name(line);
    if (!port_seen && name.compare(kServerPort, Qt::CaseInsensitive) == 0) {
      // Set before parsing, so the first entry counts even if it is unusable: "SERVERPORT=abc"
      // followed by "SERVERPORT=81" leaves 80.
      port_seen = true;
      bool ok = false;
      const int port = value_text(line).toInt(&ok);
      if (ok) settings.ServerPort = port;
    } else if (!address_seen && name.compare(kListenAddress, Qt::CaseInsensitive) == 0) {
      address_seen = true;
      if (QString address = value_text(line); !address.isEmpty()) settings.ListenAddress = address;
    } else if (!data_seen && name.compare(kDataFolder, Qt::CaseInsensitive) == 0) {
      data_seen = true;
      if (QString folder = value_text(line); !folder.isEmpty()) settings.DataFolder = folder;
    }
  }
  return settings;
}

bool store_server_port(const QString& file, int port) {
  const std::optional<QString> text = read_text(file);
  if (!text) return false;
  const QString line_end = text->contains(QLatin1StringView("\r\n")) ? QStringLiteral("\r\n")
                                                                     : QStringLiteral("\n");
  QStringList lines = text->split(line_end);
  // New values go after the last value of the first [Tessaro] section.
  qsizetype insert_at = -1;
  bool replaced = false;
  bool in_section = false;
  bool in_first_section = false;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString line = lines[i].trimmed();
    if (const auto section = section_name(line)) {
      in_section = is_our_section(*section);
      in_first_section = in_section && insert_at < 0;
      if (in_first_section) insert_at = i + 1;
      continue;
    }
    if (!in_section) continue;
    const QString name = value_name(line);
    if (name.isEmpty()) continue;
    // Blank lines and comments do not move this position. With "[Tessaro]", "DATEN=/x", "",
    // "[Other]" it goes from 1 to 2, so a new port lands before the blank line.
    if (in_first_section) insert_at = i + 1;
    // Runs for every matching entry, in repeated sections too, so the first one, which the reader
    // uses, is always updated.
    if (name.compare(kServerPort, Qt::CaseInsensitive) == 0) {
      lines[i] = name + u'=' + QString::number(port);
      replaced = true;
    }
  }
  if (insert_at < 0) return false;
  if (!replaced) lines.insert(insert_at, QString(kServerPort) + u'=' + QString::number(port));

  // QSaveFile writes to a temporary file and replaces the target only in commit(), which also
  // returns false if an earlier write failed.
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly)) return false;
  out.write(lines.join(line_end).toUtf8());
  return out.commit();
}

}  // namespace launcher
