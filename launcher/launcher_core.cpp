#include "launcher/launcher_core.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSysInfo>

#include "launcher/event_log.h"
#include "launcher/listen_address.h"
#include "launcher/port_answer.h"
#include "launcher/server_config.h"
#include "launcher/server_folder.h"
#include "launcher/service_notify.h"

namespace launcher {
namespace {

// The server program runs Apache in the foreground, as the launcher's child.
const QStringList kForegroundArguments{QStringLiteral("--foreground")};
constexpr QLatin1StringView kErrorLog("logs/error.log");
constexpr QLatin1StringView kPidFile("run/httpd.pid");
constexpr int kErrorLogLines = 15;  // lines of the server's error log shown with a failed start

QString last_lines(const QString& text, int count) {
  QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
  if (lines.size() > count) lines = lines.mid(lines.size() - count);
  return lines.join(u'\n');
}

}  // namespace

LauncherCore::LauncherCore(QString program_path, LauncherPlatform& platform, LauncherView& view)
    : program_path_(std::move(program_path)),
      launcher_folder_(launcher_folder_of(program_path_)),
      platform_(platform),
      view_(view) {
  Timer1.setInterval(kPollInterval);
  Timer1.setSingleShot(true);
  QObject::connect(&Timer1, &QTimer::timeout, &Timer1, [this] { Timer1Timer(); });
}

LauncherCore::~LauncherCore() { FormClose(); }

void LauncherCore::FormCreate() {
  state_.ServerPort = 80;
  // Absolute, since the current folder may change below and the web server gets the path too.
  settings_file_.reset();
  if (const auto path = tessaro::settings_file_path()) {
    settings_file_ = QFileInfo(QString::fromStdString(path->string())).absoluteFilePath();
    settings_ = tessaro::load_settings_from(settings_file_->toStdString());
  }
  if (!settings_usable()) return;  // no server, no timer, no icon
  state_.ServerPort = settings_.ServerPort.value_or(80);

  const ServerFolderChoice choice = choose_server_folder(program_path_, QDir::currentPath());
  state_.ServerFolder = choice.ServerFolder;
  if (choice.change_into) QDir::setCurrent(kServerFolderName);

  if (!QFileInfo::exists(kServerProgram) && !run_installer()) return;
  if (!prepare_https()) return;
  try {
    write_configuration();
  } catch (const FileOpenError& error) {
    view_.show_error(QString::fromStdString(error.what()));
    exit_status_ = kExitConfiguration;
    view_.start_failed(exit_status_);
    return;  // no server, no timer, no icon; closing still stops the server
  }
  start_server();
  if (server_) view_.TaskBarAddIcon(state_.TrayTip);
}

bool LauncherCore::settings_usable() {
  for (const tessaro::SettingsProblem& warning : settings_.warnings) {
    view_.show_warning(QString::fromStdString(warning.message));
  }
  QStringList errors;
  for (const tessaro::SettingsProblem& error : settings_.errors) {
    errors << QString::fromStdString(error.message);
  }
  if (errors.isEmpty()) return true;
  view_.show_error(errors.join(u'\n'));
  exit_status_ = kExitConfiguration;
  view_.start_failed(exit_status_);
  return false;
}

// HTTPS when the settings give a port for it: the certificate (made once when none is named);
// without it, a server that the office network reaches gets a warning.
bool LauncherCore::prepare_https() {
  https_.reset();
  if (!settings_.HttpsPort) {
    if (!is_loopback(answering_address(listen_address()))) {
      view_.show_warning(QStringLiteral("ListenAddress=%1 reaches the web server from the network, and HTTPS is off: "
                                        "user names and passwords travel unencrypted with every page. Set "
                                        "HttpsPort in %2.")
                             .arg(listen_address(), settings_file_.value_or(QStringLiteral("the settings file"))));
    }
    return true;
  }
  CertificateSubject subject{QSysInfo::machineHostName(), {}};
  if (const QString address = answering_address(listen_address()); !is_loopback(address)) {
    subject.addresses << address;
  }
  if (const QString host_address = platform_.local_ip_address(); !host_address.isEmpty()) {
    subject.addresses << host_address;
  }
  QString error;
  https_ = https_files(settings_, settings_file_.value_or(QString()), subject, platform_, error);
  if (!https_) {
    view_.show_error(error);
    exit_status_ = kExitConfiguration;
    view_.start_failed(exit_status_);
    return false;
  }
  if (!https_->note.isEmpty()) view_.show_warning(https_->note);
  log_event(QStringLiteral("https: port %1, certificate %2").arg(*settings_.HttpsPort).arg(https_->certificate));
  return true;
}

// The server program is missing: the installer makes the server folder ready (or says which
// Debian package is missing), then the start goes on as usual.
bool LauncherCore::run_installer() {
  view_.set_application_title(kInstallTitle);
  const QString installer = server_base() + kInstaller;
  const ProgramRun run = platform_.run_program(installer, {}, kInstallTimeout);
  for (const QString& line : run.output.split(u'\n', Qt::SkipEmptyParts)) log_event(line);
  QString problem;
  if (!run.started) {
    problem = QStringLiteral("The installer %1 cannot be started.").arg(installer);
  } else if (run.exit_code != 0) {
    problem = QStringLiteral("The installer %1 failed:\n%2").arg(installer, run.output.trimmed());
  } else if (!QFileInfo::exists(kServerProgram)) {
    problem = QStringLiteral("The installer %1 did not make the server program %2.")
                  .arg(installer, server_base() + kServerProgram);
  }
  if (problem.isEmpty()) return true;
  view_.show_error(problem);
  exit_status_ = kExitServerFailed;
  view_.start_failed(exit_status_);
  return false;
}

void LauncherCore::write_configuration() {
  const QString text = read_config_template(server_base() + kConfigTemplate);
  const ConfigValues values{
      .server_folder_path = without_trailing_separator(server_base()),
      .listen_address = config_address(listen_address()),
      .port = state_.ServerPort,
      .settings_file = settings_file_.value_or(QString()),
      .https_port = https_ ? settings_.HttpsPort.value_or(0) : 0,
      .certificate_file = https_ ? https_->certificate : QString(),
      .certificate_key_file = https_ ? https_->key : QString(),
      .documents_folder = documents_folder(settings_.DataFolder
                                               ? std::optional<QString>(QString::fromStdString(*settings_.DataFolder))
                                               : std::nullopt,
                                           server_base() + QLatin1StringView("scripts")),
  };
  const QString path = server_base() + kConfigFile;
  if (const QString error = write_server_config(path, fill_server_config(text, values)); !error.isEmpty()) {
    throw FileOpenError(
        QStringLiteral("The web server's configuration %1 cannot be written: %2").arg(path, error).toStdString());
  }
}

void LauncherCore::start_server() {
  if (!settings_.ListenAddress) {
    view_.show_warning(QStringLiteral("ListenAddress is not set: the web server answers on this machine only (%1). "
                                      "For the office network set ListenAddress=0.0.0.0 (all addresses) or this "
                                      "machine's address in %2.")
                           .arg(kDefaultListenAddress, settings_file_.value_or(QStringLiteral("the settings file"))));
  }
  QDir().mkpath(server_base() + QLatin1StringView("logs"));
  error_log_offset_ = QFileInfo(server_base() + kErrorLog).size();
  QStringList arguments = kForegroundArguments;
  if (https_) arguments << QStringLiteral("-D") << QStringLiteral("TessaroHttps");
  if (https_ && settings_.HttpsRedirect) arguments << QStringLiteral("-D") << QStringLiteral("TessaroHttpsRedirect");
  QString error;
  server_ = platform_.start_server(server_base() + kServerProgram, arguments, server_base(), error);
  if (!server_) {
    fail(QStringLiteral("The server program %1 cannot be started: %2").arg(server_base() + kServerProgram, error),
         kExitServerFailed);
    return;
  }
  log_event(QStringLiteral("server: started %1 (pid %2), waiting for %3:%4")
                .arg(server_base() + kServerProgram)
                .arg(server_->pid())
                .arg(url_host(answering_address(listen_address())))
                .arg(state_.ServerPort));
  since_start_.start();
  Timer1.start();
}

// The server counts as started when it runs, has written its own pid into its pid file (so it
// is not another program that holds the port) and answers on its port.
void LauncherCore::Timer1Timer() {
  Timer1.stop();
  if (!server_ || started_ || closed_) return;
  forward_server_output();
  if (!server_->running()) {
    forward_server_output();
    QString message = QStringLiteral("The web server did not start.");
    if (!server_output_.trimmed().isEmpty()) message += u'\n' + server_output_.trimmed();
    if (const QString log = error_log_since_start(); !log.isEmpty()) {
      message += QStringLiteral("\nFrom %1:\n%2").arg(server_base() + kErrorLog, log);
    }
    fail(message, kExitServerFailed);
    return;
  }
  QFile pid_file(server_base() + kPidFile);
  const bool own_pid = pid_file.open(QIODevice::ReadOnly) &&
                       pid_file.readAll().trimmed().toLongLong() == server_->pid();
  const QString address = answering_address(listen_address());
  if (own_pid && platform_.server_answers(address, state_.ServerPort) &&
      (!https_ || platform_.server_answers(address, *settings_.HttpsPort))) {
    report_started();
    return;
  }
  if (since_start_.hasExpired(std::chrono::milliseconds(kStartTimeout).count())) {
    fail(QStringLiteral("The web server did not answer on %1:%2 within %3 s.%4")
             .arg(url_host(answering_address(listen_address())))
             .arg(state_.ServerPort)
             .arg(kStartTimeout.count())
             .arg(server_output_.isEmpty() ? QString() : u'\n' + server_output_.trimmed()),
         kExitServerFailed);
    return;
  }
  Timer1.start();
}

void LauncherCore::report_started() {
  started_ = true;
  if (!start_page_file_.isEmpty()) {
    QSaveFile out(start_page_file_);
    if (out.open(QIODevice::WriteOnly)) {
      out.write(test_page_url().toUtf8() + '\n');
      out.commit();
    }
  }
  notify_service(QStringLiteral("READY=1\nSTATUS=serving %1").arg(test_page_url()));
  view_.set_caption(kStartedTitle);
  view_.set_application_title(kStartedTitle);
  view_.enable_close_button();
  MyMinimize();
}

void LauncherCore::fail(const QString& message, int exit_status) {
  Timer1.stop();
  if (server_) {
    server_->stop(kStopGrace);
    server_.reset();
  }
  exit_status_ = exit_status;
  view_.show_error(message);
  view_.start_failed(exit_status);
}

void LauncherCore::forward_server_output() {
  const QString output = server_->take_output();
  if (output.isEmpty()) return;
  server_output_ += output;
  for (const QString& line : output.split(u'\n', Qt::SkipEmptyParts)) {
    log_event(QStringLiteral("server: ") + line);
  }
}

QString LauncherCore::error_log_since_start() const {
  QFile log(server_base() + kErrorLog);
  if (!log.open(QIODevice::ReadOnly)) return {};
  if (log.size() >= error_log_offset_) log.seek(error_log_offset_);
  return last_lines(QString::fromUtf8(log.readAll()), kErrorLogLines);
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
  if (!start_page_file_.isEmpty()) QFile::remove(start_page_file_);
  if (!server_) return;
  notify_service(QStringLiteral("STOPPING=1"));
  forward_server_output();
  switch (server_->stop(kStopGrace)) {
    case StopOutcome::kStopped: log_event(QStringLiteral("server: stopped")); break;
    case StopOutcome::kKilled:
      log_event(QStringLiteral("server: did not stop within %1 s; its processes were killed").arg(kStopGrace.count()));
      break;
    case StopOutcome::kStillThere:
      log_event(QStringLiteral("server: processes of the web server are left even after killing them"));
      exit_status_ = kExitServerFailed;
      break;
  }
  server_.reset();
}

void LauncherCore::Portndern1Click() {
  const QString answer = view_.input_box(kPortCaption, kPortPrompt, QString::number(state_.ServerPort));
  const std::optional<int> port = parse_port_answer(answer);
  if (!port) return;
  // A port the web server cannot listen on would only fail at the next start.
  if (*port < 1 || *port > 65535) {
    view_.show_message(kPortRangeMessage);
    return;
  }
  state_.ServerPort = *port;
  view_.show_message(kPortMessage);
  // Written only where the settings file already exists: the launcher never creates it.
  if (settings_file_) tessaro::store_server_port(settings_file_->toStdString(), state_.ServerPort);
}

void LauncherCore::Starten1Click() { platform_.open_url(test_page_url()); }

QString LauncherCore::listen_address() const {
  return settings_.ListenAddress ? QString::fromStdString(*settings_.ListenAddress) : QString(kDefaultListenAddress);
}

QString LauncherCore::test_page_url() const {
  const bool secure = https_.has_value();
  return QStringLiteral("%1://%2:%3/index.htm")
      .arg(secure ? QStringLiteral("https") : QStringLiteral("http"))
      .arg(url_host(answering_address(listen_address())))
      .arg(secure ? *settings_.HttpsPort : state_.ServerPort);
}

}  // namespace launcher
