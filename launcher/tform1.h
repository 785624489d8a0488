#pragma once
// The launcher's window: caption, one button, the tray icon with its popup menu. The start-up
// and the commands are LauncherCore's; this class shows them. On a display without a tray host
// the window stays as it is shown at start (with its button to end the server) instead of
// withdrawing into a tray nobody can see.
#include <QSystemTrayIcon>
#include <QWidget>

#include "launcher/launcher_core.h"

class QAction;
class QMenu;
class QPushButton;

namespace launcher {

inline constexpr QLatin1StringView kButtonCaption("Tessaro + Belvan Server beenden");

enum class TrayHost { kPresent, kAbsent };

class TForm1 final : public QWidget, public LauncherView {
  Q_OBJECT

 public:
  TForm1(const QString& program_path, LauncherPlatform& platform, TrayHost tray = TrayHost::kPresent);

  LauncherCore& core() { return core_; }
  QPushButton* BitBtn1 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* Portndern1 = nullptr;
  QAction* N1 = nullptr;
  QAction* Starten1 = nullptr;
  QAction* Beenden1 = nullptr;
  QSystemTrayIcon* TrayIcon = nullptr;

  void FormCreate();
  void FormClose();
  void MyMinimize();
  void MyRestore();
  void WMTASKBAREVENT(QSystemTrayIcon::ActivationReason reason);
  void Portndern1Click();
  void Starten1Click();
  void Beenden1Click();
  void BitBtn1Click();
  QString LocalIPAddress() const;
  const QString& application_title() const { return application_title_; }

  // LauncherView
  void TaskBarAddIcon(const QString& tip) override;
  void TaskBarRemoveIcon() override;
  void set_application_title(const QString& title) override;
  void set_caption(const QString& caption) override;
  void enable_close_button() override;
  void hide_window() override;
  void show_error(const QString& message, const QStringList& server_lines) override;
  void show_warning(const QString& message) override;
  void start_failed(int exit_status) override;
  QString input_box(const QString& caption, const QString& prompt, const QString& preset) override;
  void show_message(const QString& message) override;

 protected:
  void closeEvent(QCloseEvent* event) override;  // FormClose
  void changeEvent(QEvent* event) override;      // minimising goes to the tray

 private:
  void createActions();
  void createTrayIcon();

  LauncherCore core_;
  QString application_title_;
  bool tray_ = true;
};

}  // namespace launcher
