/*
 * Looks for the employee table first and asks why it is missing only afterwards, so a table that
 * can be opened ends the check whatever DATEN looks like. The order of the later questions decides
 * which message the administrator sees: no DATEN, no such folder, a missing separator at the end,
 * a folder without the table.
 */
#include "launcher/data_folder_check.h"

#include <QFile>
#include <QFileInfo>

#include <string>

#include "common/files.h"

namespace launcher {
namespace {

// The path as the web module opens it, from its own folder.
QString from_scripts_folder(const QString& text, const QString& scripts_folder) {
  const QString slashed = QString::fromStdString(tessaro::to_slash_path(text.toStdString()));
  return slashed.startsWith(u'/') ? slashed : scripts_folder + u'/' + slashed;
}

// Callers go on with the path found, whose case may differ from the one asked for: Mitarb.db can
// find MITARB.DB.
std::optional<QString> existing(const QString& path) {
  const auto found = tessaro::resolve_nocase(path.toStdString());
  if (!found) return std::nullopt;
  return QString::fromStdString(found->string());
}

}  // namespace

QString data_folder_problem(const std::optional<QString>& data_folder, const QString& scripts_folder,
                            const QString& settings_file) {
  // Without DATEN the text is empty, and the table is looked for directly in the scripts folder;
  // finding it there is enough.
  const QString text = data_folder.value_or(QString());
  const QString table = from_scripts_folder(text + kEmployeeTable, scripts_folder);
  if (const auto found = existing(table); found && QFileInfo(*found).isFile()) {
    QFile file(*found);
    if (file.open(QIODevice::ReadOnly)) return {};
    return QStringLiteral(
               "Die Mitarbeitertabelle %1 kann nicht gelesen werden (%2). Der Webserver braucht Lese- "
               "und Schreibrecht im Datenordner.")
        .arg(*found, file.errorString());
  }
  if (!data_folder) {
    return QStringLiteral(
               "In den Einstellungen %1 ist kein Datenordner eingetragen (DATEN), und beim Webmodul "
               "liegt keine Mitarbeitertabelle %2. Tragen Sie den Datenordner der Office-Datenbank "
               "ein, zum Beispiel DATEN=/srv/office/daten/ (mit / am Ende).")
        .arg(settings_file, kEmployeeTable);
  }
  const QString folder = from_scripts_folder(text, scripts_folder);
  const auto found_folder = existing(folder);
  if (!found_folder || !QFileInfo(*found_folder).isDir()) {
    return QStringLiteral("Den Datenordner DATEN=%1 gibt es nicht (Einstellungen %2).").arg(text, settings_file);
  }
  // The table name is appended without a separator, so DATEN=/srv/daten looks for
  // /srv/datenMitarb.db. This message is given only when the table turns up with a slash put
  // between.
  if (!text.endsWith(u'/') && !text.endsWith(u'\\') && existing(folder + u'/' + kEmployeeTable)) {
    return QStringLiteral(
               "DATEN=%1 muss mit / enden: das Webmodul hängt die Tabellennamen unmittelbar an und "
               "sucht sonst %2 (Einstellungen %3).")
        .arg(text, table, settings_file);
  }
  return QStringLiteral(
             "Im Datenordner DATEN=%1 fehlt die Mitarbeitertabelle %2: ohne sie kann sich niemand "
             "anmelden. Ist es der Datenordner der Office-Datenbank? (Einstellungen %3)")
      .arg(text, kEmployeeTable, settings_file);
}

}  // namespace launcher
