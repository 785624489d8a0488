#include "launcher/launcher_core.h"

#include <QDir>
#include <QFileInfo>

#include "launcher/port_answer.h"
#include "launcher/server_config.h"
#include "launcher/server_folder.h"

namespace launcher {

LauncherCore::LauncherCore(QString program_path, LauncherPlatform& platform, LauncherView& view)
    : program_path_(std::move(program_path)),
      launcher_folder_(launcher_folder_of(program_path_)),
      platform_(platform),
      view_(view) {
  Timer1.setInterval(kStartInterval);
  QObject::connect(&Timer1, &QTimer::timeout, &Timer1, [this] { Timer1Timer(); });
}

void LauncherCore::FormCreate() {
  state_.ServerPort = 80;
  // Absolute, since the current folder may change below and the web server gets the path too.
  settings_file_ = settings_file_path();
  if (settings_file_) settings_file_ = QFileInfo(*settings_file_).absoluteFilePath();
  if (settings_file_) settings_ = read_launcher_settings(*settings_file_);
  state_.ServerPort = settings_.ServerPort;

  const ServerFolderChoice choice = choose_server_folder(program_path_, QDir::currentPath());
  state_.ServerFolder = choice.ServerFolder;
  if (choice.change_into) QDir::setCurrent(kServerFolderName);

  QString program;
  if (QFileInfo::exists(kServerProgram)) {
    try {
      write_configuration();
    } catch (const FileOpenError& error) {
      view_.show_error(QString::fromStdString(error.what()));
      return;  // no server, no timer, no icon; closing still stops the server
    }
    program = server_base() + kServerProgram;
  } else {
    program = server_base() + kInstaller;
    view_.set_application_title(kInstallTitle);
    Timer1.setInterval(kInstallInterval);
  }
  platform_.start_program(program, {});
  Timer1.start();
  view_.TaskBarAddIcon(state_.TrayTip);
}

void LauncherCore::write_configuration() {
  const QString text = read_config_template(server_base() + kConfigTemplate);
  const ConfigValues values{
      .server_folder_path = without_trailing_separator(server_base()),
      .listen_address = listen_address(),
      .port = state_.ServerPort,
      .settings_file = settings_file_.value_or(QString()),
      .documents_folder = documents_folder(settings_.DataFolder, server_base() + QLatin1StringView("scripts")),
  };
  write_server_config(server_base() + kConfigFile, fill_server_config(text, values));
}

void LauncherCore::Timer1Timer() {
  Timer1.stop();
  // Apache does not start without the folder of its error log.
  if (!QFileInfo::exists(server_base() + QLatin1StringView("logs/error.log"))) {
    QDir().mkpath(server_base() + QLatin1StringView("logs"));
  }

  if (Timer1.interval() == kInstallInterval) {
    Timer1.setInterval(kAfterInstallInterval);
    QString text;
    try {
      text = read_config_template(server_base() + kConfigTemplate);
    } catch (const FileOpenError& error) {
      view_.show_error(QString::fromStdString(error.what()));
      return;
    }
    // Only the path, and that of the launcher's own folder: the full configuration is written
    // at the next start.
    write_server_config(server_base() + kConfigFile,
                        fill_installer_config(text, without_trailing_separator(launcher_folder_)));
    platform_.start_program(server_base() + kServerProgram, {});
    Timer1.start();
    return;
  }

  if (QFileInfo::exists(kServerProgram)) {
    view_.set_caption(kStartedTitle);
    view_.set_application_title(kStartedTitle);
    view_.enable_close_button();
    MyMinimize();
  }
}

void LauncherCore::MyMinimize() {
  view_.TaskBarRemoveIcon();
  state_.TrayTip = kTrayTip;
  view_.set_application_title(kTrayTitle);
  view_.TaskBarAddIcon(state_.TrayTip);
  view_.hide_window();
}

void LauncherCore::FormClose() {
  Timer1.stop();
  if (closed_) return;
  closed_ = true;
  platform_.start_program(server_base() + kServerProgram,
                          {QStringLiteral("-k"), QStringLiteral("shutdown")});
}

void LauncherCore::Portndern1Click() {
  const QString answer =
      view_.input_box(kPortCaption, kPortPrompt, QString::number(state_.ServerPort));
  const std::optional<int> port = parse_port_answer(answer);
  if (!port) return;
  state_.ServerPort = *port;
  view_.show_message(kPortMessage);
  // Written only where the settings file already exists: the launcher never creates it.
  if (settings_file_) store_server_port(*settings_file_, state_.ServerPort);
}

void LauncherCore::Starten1Click() { platform_.open_url(test_page_url()); }

QString LauncherCore::listen_address() const {
  return settings_.ListenAddress ? *settings_.ListenAddress : platform_.local_ip_address();
}

QString LauncherCore::test_page_url() const {
  return QStringLiteral("http://%1:%2/index.htm").arg(listen_address()).arg(state_.ServerPort);
}

}  // namespace launcher
