#include "launcher/server_folder.h"

#include <QDir>
#include <QFileInfo>

namespace launcher {

ServerFolderChoice choose_server_folder(const QString& program_path, const QString& current_folder) {
  const QDir current(current_folder);
  if (program_path.toUpper().contains(QString(kServerFolderName).toUpper()) ||
      QFileInfo::exists(current.filePath(kServerProgram))) {
    return {};
  }
  // A program "brisel" beside the launcher means the launcher belongs to that program's folder.
  const QFileInfo brisel_program(current.filePath(kServerFolderName));
  if (brisel_program.exists() && !brisel_program.isDir()) return {};
  return {QString(kServerFolderName) + u'/', true};
}

QString launcher_folder_of(const QString& program_path) {
  const QString folder = QFileInfo(program_path).absolutePath();
  return folder.endsWith(u'/') ? folder : folder + u'/';
}

}  // namespace launcher
