#pragma once
// The launcher's start-up and commands without any GUI: the window (TForm1) and the headless
// shell show what this part decides through LauncherView; programs and the browser are reached
// through LauncherPlatform.
//
// Start-up (FormCreate): port from the settings, server folder, configuration from the template,
// the server program started (or the installer, then the timer's installation step), the timer
// enabled, the tray icon added. Timer1Timer reports the server started (caption, button, into the
// tray). FormClose starts the server program with "-k shutdown".
#include <QString>
#include <QTimer>

#include <optional>

#include "launcher/launcher_settings.h"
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

inline constexpr int kStartInterval = 2000;         // ms until the server is reported started
inline constexpr int kInstallInterval = 10000;      // ms the installer gets before configuration
inline constexpr int kAfterInstallInterval = 8000;  // ms from the installation step to the report

class LauncherView {
 public:
  virtual ~LauncherView() = default;
  virtual void TaskBarAddIcon(const QString& tip) = 0;
  virtual void TaskBarRemoveIcon() = 0;
  virtual void set_application_title(const QString& title) = 0;
  virtual void set_caption(const QString& caption) = 0;
  virtual void enable_close_button() = 0;
  virtual void hide_window() = 0;
  virtual void show_error(const QString& message) = 0;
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
  LauncherCore(const LauncherCore&) = delete;
  LauncherCore& operator=(const LauncherCore&) = delete;

  void FormCreate();
  void Timer1Timer();
  void FormClose();
  void MyMinimize();
  void Portndern1Click();
  void Starten1Click();

  const LauncherState& state() const { return state_; }
  const QTimer& timer() const { return Timer1; }
  // The settings file in use (TESSARO_CONFIG, else the user's config folder), if any.
  const std::optional<QString>& settings_file() const { return settings_file_; }
  // The launcher's folder with "/" at the end.
  const QString& launcher_folder() const { return launcher_folder_; }
  // Launcher folder + ServerFolder (ends with "/").
  QString server_base() const { return launcher_folder_ + state_.ServerFolder; }
  // ListenAddress from the settings, else the host's address.
  QString listen_address() const;
  // The page the test command opens: http://<listen address>:<port>/index.htm.
  QString test_page_url() const;

 private:
  void write_configuration();

  QString program_path_;
  QString launcher_folder_;
  LauncherPlatform& platform_;
  LauncherView& view_;
  LauncherState state_;
  std::optional<QString> settings_file_;
  LauncherSettings settings_;
  QTimer Timer1;
  bool closed_ = false;
};

}  // namespace launcher
