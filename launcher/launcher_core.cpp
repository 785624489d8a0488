#include "launcher/launcher_core.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSysInfo>

#include "launcher/certificate_check.h"
#include "launcher/data_folder_check.h"
#include "launcher/event_log.h"
#include "launcher/listen_address.h"
#include "launcher/port_answer.h"
#include "launcher/server_config.h"
#include "launcher/server_folder.h"
#include "launcher/service_notify.h"
#include "launcher/service_user.h"

namespace launcher {
namespace {

// The server program runs Apache in the foreground, as the launcher's child.
const QStringList kForegroundArguments{QStringLiteral("--foreground")};
constexpr QLatin1StringView kLogsFolder("logs");
constexpr QLatin1StringView kStateFolder("state");
constexpr QLatin1StringView kErrorLog("logs/error.log");
constexpr QLatin1StringView kAccessLog("logs/access.log");
constexpr QLatin1StringView kPidFile("run/httpd.pid");
constexpr int kErrorLogLines = 15;  // lines of the server's error log shown with a failed start

QStringList last_lines(const QString& text, int count) {
  QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
  if (lines.size() > count) lines = lines.mid(lines.size() - count);
  return lines;
}

QString settings_file_text(const std::optional<QString>& file) {
  return file.value_or(QStringLiteral("der Einstellungsdatei"));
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
  watch_.setInterval(kWatchInterval);
  QObject::connect(&watch_, &QTimer::timeout, &watch_, [this] { watch_server(); });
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
  if (!data_usable() || !prepare_https() || !prepare_folders()) return;
  try {
    write_configuration();
  } catch (const FileOpenError& error) {
    fail_for_good(QString::fromStdString(error.what()), kExitConfiguration);
    return;  // no server, no timer, no icon; closing still stops the server
  }
  start_server();
  if (server_) view_.TaskBarAddIcon(state_.TrayTip);
}

// The settings library's own lines (the same as tessaro-settings prints) under the launcher's
// words.
bool LauncherCore::settings_usable() {
  for (const tessaro::SettingsProblem& warning : settings_.warnings) {
    view_.show_warning(QStringLiteral("Hinweis zu den Einstellungen: ") + QString::fromStdString(warning.message));
  }
  QStringList errors;
  for (const tessaro::SettingsProblem& error : settings_.errors) {
    errors << QString::fromStdString(error.message);
  }
  if (errors.isEmpty()) return true;
  fail_for_good(QStringLiteral("Die Einstellungen enthalten Fehler; der Webserver wird nicht gestartet.\n") +
                    errors.join(u'\n'),
                kExitConfiguration);
  return false;
}

bool LauncherCore::data_usable() {
  const std::optional<QString> data =
      settings_.DataFolder ? std::optional(QString::fromStdString(*settings_.DataFolder)) : std::nullopt;
  const QString problem =
      data_folder_problem(data, server_base() + QLatin1StringView("scripts"), settings_file_text(settings_file_));
  if (problem.isEmpty()) return true;
  fail_for_good(problem, kExitConfiguration);
  return false;
}

// HTTPS when the settings give a port for it: the certificate (made once when none is named),
// checked as the server will read it; without it, a server that the office network reaches
// gets a warning.
bool LauncherCore::prepare_https() {
  https_.reset();
  if (!settings_.HttpsPort) {
    if (!is_loopback(listen_address())) {
      view_.show_warning(
          QStringLiteral(
              "ListenAddress=%1: der Webserver ist aus dem Netz erreichbar, und HTTPS ist aus. Benutzernamen "
              "und Kennwörter gehen dann unverschlüsselt mit jeder Seite über das Netz. Tragen Sie "
              "HttpsPort in %2 ein.")
              .arg(listen_address(), settings_file_text(settings_file_)));
    }
    return true;
  }
  CertificateSubject subject{QSysInfo::machineHostName(), {}};
  if (!is_loopback(answering_address(listen_address()))) subject.addresses << answering_address(listen_address());
  subject.addresses << platform_.machine_addresses();
  if (const QString host_address = platform_.local_ip_address(); !host_address.isEmpty()) {
    subject.addresses << host_address;
  }
  QString error;
  https_ = https_files(settings_, settings_file_.value_or(QString()), subject, platform_, error);
  if (https_) error = certificate_problem(https_->certificate, https_->key);
  if (!error.isEmpty()) {
    https_.reset();
    fail_for_good(error, kExitConfiguration);
    return false;
  }
  if (!https_->note.isEmpty()) view_.show_warning(https_->note);
  log_event(QStringLiteral("HTTPS: Port %1, Zertifikat %2").arg(*settings_.HttpsPort).arg(https_->certificate));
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
    problem = QStringLiteral("Das Installationsprogramm %1 kann nicht gestartet werden.").arg(installer);
  } else if (run.exit_code != 0) {
    problem = QStringLiteral("Das Installationsprogramm %1 ist gescheitert:\n%2").arg(installer, run.output.trimmed());
  } else if (!QFileInfo::exists(server_base() + kServerProgram)) {
    problem = QStringLiteral("Das Installationsprogramm %1 hat das Serverprogramm %2 nicht angelegt.")
                  .arg(installer, server_base() + kServerProgram);
  }
  if (problem.isEmpty()) return true;
  fail_for_good(problem, kExitServerFailed);
  return false;
}

// The folders the server and the web module write: its logs (and the access log), the web
// module's state. Started as root, the server opens its logs before it becomes the service's
// user: they are made for that user first, so that a later start as the service can write them.
bool LauncherCore::prepare_folders() {
  QStringList problems;
  for (const QString& folder : {logs_folder(), state_folder()}) {
    if (!QDir().mkpath(folder)) {
      problems << QStringLiteral("Der Ordner %1 kann nicht angelegt werden.").arg(folder);
      continue;
    }
    if (const QString problem = hand_to_service_user(folder); !problem.isEmpty()) problems << problem;
  }
  // The web module's state (the key of its sessions among it) is for the server's user alone.
  QFile::setPermissions(state_folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  if (problems.isEmpty() && running_as_root()) {
    for (const QLatin1StringView log : {kErrorLog, kAccessLog}) {
      QFile file(server_base() + log);
      if (!file.exists() && !file.open(QIODevice::Append)) {
        problems << QStringLiteral("Das Protokoll %1 kann nicht angelegt werden (%2).")
                        .arg(file.fileName(), file.errorString());
        continue;
      }
      file.close();
      if (const QString problem = hand_to_service_user(file.fileName()); !problem.isEmpty()) problems << problem;
    }
  }
  if (problems.isEmpty()) return true;
  fail_for_good(problems.join(u'\n'), kExitConfiguration);
  return false;
}

QString LauncherCore::state_folder() const { return server_base() + kStateFolder; }

QString LauncherCore::logs_folder() const { return server_base() + kLogsFolder; }

void LauncherCore::write_configuration() {
  const QString text = read_config_template(server_base() + kConfigTemplate);
  // The web module gets the folders as they really are (in the package, links lead elsewhere).
  const auto real = [](const QString& folder) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? folder : canonical;
  };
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
      .server_name = url_host(server_name()),
      .state_folder = real(state_folder()),
      .logs_folder = real(logs_folder()),
  };
  const QString path = server_base() + kConfigFile;
  QString error = write_server_config(path, fill_server_config(text, values));
  if (error.isEmpty()) error = hand_to_service_user(path);
  if (!error.isEmpty()) {
    throw FileOpenError(QStringLiteral("Die Konfiguration des Webservers %1 kann nicht geschrieben werden: %2")
                            .arg(path, error)
                            .toStdString());
  }
}

// Where clients reach the server (its name in its answers, the redirect to HTTPS): the listen
// address, or, listening on all addresses, the machine's first address on the network.
QString LauncherCore::server_name() const {
  const QString address = listen_address();
  if (answering_address(address) == address) return address;
  const QStringList addresses = platform_.machine_addresses();
  return addresses.isEmpty() ? answering_address(address) : addresses.first();
}

void LauncherCore::start_server() {
  if (!settings_.ListenAddress) {
    view_.show_warning(QStringLiteral("ListenAddress ist nicht gesetzt: der Webserver antwortet nur auf diesem Rechner "
                                      "(%1). Für das Büronetz tragen Sie ListenAddress=0.0.0.0 (alle Adressen) oder "
                                      "die Adresse dieses Rechners in %2 ein.")
                           .arg(kDefaultListenAddress, settings_file_text(settings_file_)));
  }
  error_log_offset_ = QFileInfo(server_base() + kErrorLog).size();
  server_output_.clear();
  QStringList arguments = kForegroundArguments;
  if (https_) arguments << QStringLiteral("-D") << QStringLiteral("TessaroHttps");
  if (https_ && settings_.HttpsRedirect) arguments << QStringLiteral("-D") << QStringLiteral("TessaroHttpsRedirect");
  QString error;
  server_ = platform_.start_server(server_base() + kServerProgram, arguments, server_base(), error);
  if (!server_) {
    fail(QStringLiteral("Das Serverprogramm %1 kann nicht gestartet werden: %2")
             .arg(server_base() + kServerProgram, error),
         {}, kExitServerFailed);
    return;
  }
  log_event(QStringLiteral("Webserver: gestartet %1 (PID %2), warte auf %3:%4")
                .arg(server_base() + kServerProgram)
                .arg(server_->pid())
                .arg(url_host(answering_address(listen_address())))
                .arg(state_.ServerPort));
  since_start_.start();
  serving_ = false;
  Timer1.start();
}

// The server counts as started when it runs, has written its own pid into its pid file (so it
// is not another program that holds the port) and answers on its port.
void LauncherCore::Timer1Timer() {
  Timer1.stop();
  if (!server_ || serving_ || closed_) return;
  forward_server_output();
  if (!server_->running()) {
    forward_server_output();
    fail(QStringLiteral("Der Webserver ist nicht gestartet."), server_lines(), kExitServerFailed);
    return;
  }
  QFile pid_file(server_base() + kPidFile);
  const bool own_pid = pid_file.open(QIODevice::ReadOnly) &&
                       pid_file.readAll().trimmed().toLongLong() == server_->pid();
  const QString address = answering_address(listen_address());
  if (own_pid && platform_.server_answers(address, state_.ServerPort) &&
      (!https_ || platform_.server_answers(address, *settings_.HttpsPort))) {
    serving_ = true;
    watch_.start();
    if (started_) {
      log_event(QStringLiteral("Webserver: läuft wieder, Startseite %1").arg(test_page_url()));
      notify_service(QStringLiteral("READY=1\nSTATUS=Webserver neu gestartet; Startseite %1").arg(test_page_url()));
    } else {
      report_started();
    }
    return;
  }
  if (since_start_.hasExpired(std::chrono::milliseconds(kStartTimeout).count())) {
    fail(QStringLiteral("Der Webserver antwortet nicht innerhalb von %3 s auf %1:%2.")
             .arg(url_host(answering_address(listen_address())))
             .arg(state_.ServerPort)
             .arg(kStartTimeout.count()),
         server_lines(), kExitServerFailed);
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
      // A second launcher of another user reads it.
      out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                         QFileDevice::ReadOther);
      if (out.commit()) hand_to_service_user(start_page_file_);
    }
  }
  notify_service(QStringLiteral("READY=1\nSTATUS=Webserver läuft; Startseite %1").arg(test_page_url()));
  view_.set_caption(kStartedTitle);
  view_.set_application_title(kStartedTitle);
  view_.enable_close_button();
  MyMinimize();
}

void LauncherCore::watch_server() {
  if (!server_ || closed_) {
    watch_.stop();
    return;
  }
  forward_server_output();
  if (!server_->running()) server_ended();
}

// An end the launcher did not ask for: what is left of the server goes, its last lines are
// logged, and it starts again, or (too often) the launcher fails as a start does.
void LauncherCore::server_ended() {
  watch_.stop();
  serving_ = false;
  forward_server_output();  // logged as it comes
  const QString log = error_log_since_start();
  const QStringList lines = server_lines();
  const StopOutcome rest = server_->stop(kStopGrace);
  server_.reset();
  if (rest == StopOutcome::kKilled) {
    log_event(QStringLiteral("Webserver: übrige Prozesse des Webservers wurden beendet (SIGKILL)"));
  }
  if (!restart_allowed()) {
    fail(QStringLiteral("Der Webserver hat sich unerwartet beendet, %1-mal innerhalb von %2 Minuten; er wird nicht "
                        "mehr neu gestartet.")
             .arg(kMaxRestarts + 1)
             .arg(kRestartWindow.count()),
         lines, kExitServerFailed);
    return;
  }
  const QString message = QStringLiteral(
                              "Der Webserver hat sich unerwartet beendet; er wird neu gestartet (%1. von "
                              "höchstens %2 Neustarts in %3 Minuten).")
                              .arg(restarts_.size())
                              .arg(kMaxRestarts)
                              .arg(kRestartWindow.count());
  view_.show_warning(message);
  if (!log.isEmpty()) {
    log_event(QStringLiteral("Webserver: die letzten Zeilen von %1:").arg(server_base() + kErrorLog));
    for (const QString& line : log.split(u'\n')) log_event(QStringLiteral("apache> ") + line);
  }
  notify_service(QStringLiteral("STATUS=") + message);
  start_server();
}

bool LauncherCore::restart_allowed() {
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(restarts_, [now](auto at) { return now - at >= kRestartWindow; });
  if (static_cast<int>(restarts_.size()) >= kMaxRestarts) return false;
  restarts_.push_back(now);
  return true;
}

void LauncherCore::fail(const QString& message, const QStringList& server_lines, int exit_status) {
  Timer1.stop();
  watch_.stop();
  if (server_) {
    server_->stop(kStopGrace);
    server_.reset();
  }
  exit_status_ = exit_status;
  notify_service(QStringLiteral("STATUS=") + message.section(u'\n', 0, 0) +
                 QStringLiteral(" Der Launcher endet mit Status %1.").arg(exit_status));
  view_.show_error(message, server_lines);
  view_.start_failed(exit_status);
}

void LauncherCore::fail_for_good(const QString& message, int exit_status) { fail(message, {}, exit_status); }

void LauncherCore::forward_server_output() {
  const QString output = server_->take_output();
  if (output.isEmpty()) return;
  server_output_ += output;
  for (const QString& line : output.split(u'\n', Qt::SkipEmptyParts)) {
    log_event(QStringLiteral("apache> ") + line);
  }
}

// What the server itself said since its start: its output, then the new lines of its error log.
QStringList LauncherCore::server_lines() const {
  QStringList lines = server_output_.split(u'\n', Qt::SkipEmptyParts);
  if (const QString log = error_log_since_start(); !log.isEmpty()) {
    lines << QStringLiteral("%1:").arg(server_base() + kErrorLog) << log.split(u'\n');
  }
  return lines;
}

QString LauncherCore::error_log_since_start() const {
  QFile log(server_base() + kErrorLog);
  if (!log.open(QIODevice::ReadOnly)) return {};
  if (log.size() >= error_log_offset_) log.seek(error_log_offset_);
  return last_lines(QString::fromUtf8(log.readAll()), kErrorLogLines).join(u'\n');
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
  watch_.stop();
  if (closed_) return;
  closed_ = true;
  if (!start_page_file_.isEmpty()) QFile::remove(start_page_file_);
  if (!server_) return;
  notify_service(QStringLiteral("STOPPING=1"));
  forward_server_output();
  switch (server_->stop(kStopGrace)) {
    case StopOutcome::kStopped: log_event(QStringLiteral("Webserver: beendet")); break;
    case StopOutcome::kKilled:
      log_event(QStringLiteral("Webserver: Prozesse, die auf SIGTERM nicht endeten, wurden hart beendet (SIGKILL)"));
      break;
    case StopOutcome::kStillThere:
      log_event(QStringLiteral("Webserver: Prozesse des Webservers sind auch nach SIGKILL übrig"));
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
