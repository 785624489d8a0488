#pragma once
// The launcher's start-up and commands without any GUI: the window (TForm1) and the headless
// shell show what this part decides through LauncherView; programs and the browser are reached
// through LauncherPlatform.
//
// Start-up (FormCreate): settings, server folder, the checks of the data folder and the
// certificate, configuration from the template, the server program started as a watched child
// (after the installer, when the server program is missing), the tray icon added. Timer1Timer then
// watches the start: the server is reported started (caption, button, into the tray) only once it
// answers on its port; a server that ends or does not answer in time is reported with its own
// error, and the start counts as failed. From then on the launcher watches the server for its
// whole life: an end it did not ask for is logged with the server's last lines, and the server is
// started again (at most kMaxRestarts times in kRestartWindow), else the launcher fails as a start
// does (without tray: exit status 1, so that the service manager starts it again). FormClose stops
// the server and returns only when its processes are gone.
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "common/settings_file.h"
#include "launcher/https_setup.h"
#include "launcher/platform.h"

namespace launcher {

inline constexpr QLatin1StringView kCaption("Starte Tessaro & Belvan Online-Server");
inline constexpr QLatin1StringView kInstallTitle("Installiere Tessaro & Belvan Server");
inline constexpr QLatin1StringView kStartedTitle("Tessaro & Belvan Server gestartet");
inline constexpr QLatin1StringView kTrayTitle("Tessaro & Belvan Server");
inline constexpr QLatin1StringView kTrayTip("Tessaro Server");
inline constexpr QLatin1StringView kPortCaption("Port-Nummer");
inline constexpr QLatin1StringView kPortPrompt("Geben Sie die Port-Nummer ein");
inline const QString kPortMessage = QStringLiteral("Änderung der Port-Nr. wird mit dem nächsten Start wirksam");
inline const QString kPortRangeMessage = QStringLiteral("Die Port-Nummer muss zwischen 1 und 65535 liegen.");

inline constexpr int kPollInterval = 100;                    // ms between two looks at a starting server
inline constexpr int kWatchInterval = 500;                   // ms between two looks at a running one
inline constexpr std::chrono::seconds kStartTimeout{30};     // until the server must answer
inline constexpr std::chrono::seconds kInstallTimeout{120};  // for the installer to end
inline constexpr std::chrono::seconds kStopGrace{10};        // from SIGTERM to the hard stop
inline constexpr int kMaxRestarts = 3;                       // of a server that ended by itself,
inline constexpr std::chrono::minutes kRestartWindow{10};    // within this time

// Exit status of the launcher.
inline constexpr int kExitServerFailed = 1;    // the web server did not start (or not in time), or ended
inline constexpr int kExitUsage = 2;           // unknown options
inline constexpr int kExitConfiguration = 78;  // settings, template, certificate or data folder in error

class LauncherView {
 public:
  virtual ~LauncherView() = default;
  virtual void TaskBarAddIcon(const QString& tip) = 0;
  virtual void TaskBarRemoveIcon() = 0;
  virtual void set_application_title(const QString& title) = 0;
  virtual void set_caption(const QString& caption) = 0;
  virtual void enable_close_button() = 0;
  virtual void hide_window() = 0;
  // An error in the launcher's words; the server's own lines (its output, its error log) apart.
  virtual void show_error(const QString& message, const QStringList& server_lines) = 0;
  // Something the user should know that does not stop the start (logged, and a tray message).
  virtual void show_warning(const QString& message) = 0;
  // The start failed for good (after show_error): the headless shell ends with the exit status.
  virtual void start_failed(int exit_status) = 0;
  // The input box; cancelled, it answers the preset text.
  virtual QString input_box(const QString& caption, const QString& prompt, const QString& preset) = 0;
  virtual void show_message(const QString& message) = 0;
};

struct LauncherState {
  int ServerPort = 80;
  QString ServerFolder;  // "" or "brisel/", relative to the launcher's folder
  QString TrayTip;
};

class LauncherCore {
 public:
  LauncherCore(QString program_path, LauncherPlatform& platform, LauncherView& view);
  ~LauncherCore();
  LauncherCore(const LauncherCore&) = delete;
  LauncherCore& operator=(const LauncherCore&) = delete;

  void FormCreate();
  void Timer1Timer();
  // Stops the server (bounded wait, then a hard stop) and returns when its processes are gone.
  void FormClose();
  void MyMinimize();
  void Portndern1Click();
  void Starten1Click();

  const LauncherState& state() const { return state_; }
  const QTimer& timer() const { return Timer1; }
  // 0, or why the launcher without tray ends with another status (kExit...).
  int exit_status() const { return exit_status_; }
  bool server_reported_started() const { return started_; }
  // True while the watch of a running server is on.
  bool watching() const { return watch_.isActive(); }
  // Looks at the running server once (the watch timer's event).
  void watch_server();
  // The settings file in use (TESSARO_CONFIG, else the user's config folder), if any.
  const std::optional<QString>& settings_file() const { return settings_file_; }
  // The launcher's folder with "/" at the end.
  const QString& launcher_folder() const { return launcher_folder_; }
  // Launcher folder + ServerFolder (ends with "/").
  QString server_base() const { return launcher_folder_ + state_.ServerFolder; }
  // ListenAddress from the settings, else 127.0.0.1.
  QString listen_address() const;
  // The page the test command opens: http://<address the server answers on>:<port>/index.htm,
  // or https://...:<HttpsPort>/index.htm when HTTPS is on.
  QString test_page_url() const;
  // The certificate files of HTTPS, when it is on.
  const std::optional<HttpsFiles>& https() const { return https_; }
  // Where the start page's address is kept while the server runs (read by a second start).
  void set_start_page_file(const QString& file) { start_page_file_ = file; }
  // The folders of the web module's state and access log, and of the server's logs.
  QString state_folder() const;
  QString logs_folder() const;

 private:
  bool settings_usable();
  bool data_usable();
  bool prepare_https();
  bool run_installer();
  bool prepare_folders();
  void start_server();
  void write_configuration();
  void report_started();
  void server_ended();
  bool restart_allowed();
  void fail(const QString& message, const QStringList& server_lines, int exit_status);
  void fail_for_good(const QString& message, int exit_status);
  void forward_server_output();
  QStringList server_lines() const;
  QString error_log_since_start() const;
  QString server_name() const;

  QString program_path_;
  QString launcher_folder_;
  LauncherPlatform& platform_;
  LauncherView& view_;
  LauncherState state_;
  std::optional<QString> settings_file_;
  tessaro::Settings settings_;
  QTimer Timer1;
  QTimer watch_;
  QElapsedTimer since_start_;
  std::vector<std::chrono::steady_clock::time_point> restarts_;
  std::optional<HttpsFiles> https_;
  std::unique_ptr<ServerProcess> server_;
  QString server_output_;
  qint64 error_log_offset_ = 0;
  QString start_page_file_;
  bool started_ = false;  // reported started once
  bool serving_ = false;  // the server of the moment has answered
  bool closed_ = false;
  int exit_status_ = 0;
};

}  // namespace launcher
