/*
 * Shows the launcher as a window with a tray icon and keeps the decisions out of it. User actions
 * go to core_, which answers through the LauncherView methods implemented here, such as
 * enable_close_button and hide_window. Both ways of ending, menu and button, call close() and so
 * pass through closeEvent and FormClose. tray_ is fixed at construction and decides whether the
 * window may be hidden and where warnings appear.
 */
#include "launcher/tform1.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>

#include "launcher/event_log.h"
#include "launcher/host_address.h"

namespace launcher {
namespace {

#include "launcher/tessaro_icon.xpm"

}  // namespace

// core_ receives this object as its view in the initializer list, while the button, menu and icon
// pointers are still null. The view methods that use them work only once the body has run.
TForm1::TForm1(const QString& program_path, LauncherPlatform& platform, TrayHost tray)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      core_(program_path, platform, *this),
      application_title_(QCoreApplication::applicationName()),
      tray_(tray == TrayHost::kPresent) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(kCaption);
  setFixedSize(342, 39);
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(11);
  setFont(font);
  const QIcon icon{QPixmap(tessaro_icon_xpm)};
  setWindowIcon(icon);

  BitBtn1 = new QPushButton(QString(kButtonCaption), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1->setGeometry(16, 8, 313, 25);
  // Stays disabled until the core reports the start through enable_close_button.
  BitBtn1->setEnabled(false);
  connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);

  // The menu takes over the actions, so they must exist before createTrayIcon.
  createActions();
  createTrayIcon();
}

void TForm1::createActions() {
  Portndern1 = new QAction(QStringLiteral("&Port ändern"), this);
  N1 = new QAction(this);
  N1->setSeparator(true);
  Starten1 = new QAction(QStringLiteral("&Testen"), this);
  Beenden1 = new QAction(QStringLiteral("Be&enden"), this);
  connect(Portndern1, &QAction::triggered, this, &TForm1::Portndern1Click);
  connect(Starten1, &QAction::triggered, this, &TForm1::Starten1Click);
  connect(Beenden1, &QAction::triggered, this, &TForm1::Beenden1Click);
}

// Only builds the icon; TaskBarAddIcon shows it. The object exists without a tray host too, so
// other methods can use TrayIcon without a null check.
void TForm1::createTrayIcon() {
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  PopupMenu1->addActions({Portndern1, N1, Starten1, Beenden1});
  connect(PopupMenu1, &QMenu::aboutToShow, this, [] { log_event(QStringLiteral("Menü: geöffnet")); });
  TrayIcon = new QSystemTrayIcon(windowIcon(), this);
  TrayIcon->setContextMenu(PopupMenu1);
  connect(TrayIcon, &QSystemTrayIcon::activated, this, &TForm1::WMTASKBAREVENT);
}

void TForm1::FormCreate() { core_.FormCreate(); }

void TForm1::MyMinimize() { core_.MyMinimize(); }

// Brings the window back whether it was hidden or minimised: normal state first, then in front of
// the others and active.
void TForm1::MyRestore() {
  setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
  showNormal();
  raise();
  activateWindow();
  log_event(QStringLiteral("Fenster: gezeigt"));
}

void TForm1::WMTASKBAREVENT(QSystemTrayIcon::ActivationReason reason) {
  // The right button's menu is the icon's context menu; a single left click does nothing.
  if (reason == QSystemTrayIcon::DoubleClick) MyRestore();
}

void TForm1::Portndern1Click() { core_.Portndern1Click(); }

void TForm1::Starten1Click() {
  log_event(QStringLiteral("Testen: ") + core_.test_page_url());
  core_.Starten1Click();
}

// The close event arrives even while the window is hidden in the tray, so the menu can end the
// launcher from there.
void TForm1::Beenden1Click() { close(); }

void TForm1::BitBtn1Click() { close(); }

// The qualified name picks the free function; without it the method would call itself.
QString TForm1::LocalIPAddress() const { return launcher::LocalIPAddress(); }

void TForm1::TaskBarAddIcon(const QString& tip) {
  // The tip is set before the tray check, so it is kept even where no icon is shown.
  TrayIcon->setToolTip(tip);
  if (!tray_) return;
  TrayIcon->show();
  log_event(QStringLiteral("Symbol: angezeigt, Tipp \"%1\"").arg(tip));
}

void TForm1::TaskBarRemoveIcon() {
  if (!tray_) return;
  TrayIcon->hide();
  log_event(QStringLiteral("Symbol: entfernt"));
}

// This title heads the message boxes and tray messages; the window's own caption is set separately
// by set_caption.
void TForm1::set_application_title(const QString& title) {
  application_title_ = title;
  log_event(QStringLiteral("Titel: ") + title);
}

void TForm1::set_caption(const QString& caption) {
  setWindowTitle(caption);
  log_event(QStringLiteral("Fenstertitel: ") + caption);
}

void TForm1::enable_close_button() {
  BitBtn1->setEnabled(true);
  log_event(
      QStringLiteral("gestartet: Serverordner %1, Startseite %2").arg(core_.server_base(), core_.test_page_url()));
}

// Without a tray icon nothing could bring a hidden window back, so it is left open and the reason
// is logged.
void TForm1::hide_window() {
  if (!tray_) {
    log_event(QStringLiteral("Fenster: bleibt offen (kein Infobereich auf dieser Anzeige)"));
    return;
  }
  hide();
  log_event(QStringLiteral("Fenster: verborgen"));
}

// The launcher's words in the box; the server's own lines in its details.
void TForm1::show_error(const QString& message, const QStringList& server_lines) {
  log_event(QStringLiteral("Fehler: ") + message);
  for (const QString& line : server_lines) log_event(QStringLiteral("apache> ") + line);
  // The tray message comes in addition to the box and needs an icon that is already showing.
  if (tray_ && TrayIcon->isVisible()) TrayIcon->showMessage(application_title_, message, QSystemTrayIcon::Critical);
  QMessageBox box(QMessageBox::Critical, application_title_, message, QMessageBox::Ok, this);
  if (!server_lines.isEmpty()) {
    box.setInformativeText(QStringLiteral("Die Meldungen des Webservers stehen unter „Details“."));
    box.setDetailedText(server_lines.join(u'\n'));
  }
  // Waits here until the box is dismissed, while events are still handled, so timers can fire in
  // the meantime.
  box.exec();
}

// The message has been shown; the window stays open (shown again when the server ended after its
// start) until it is closed.
void TForm1::start_failed(int) {
  // A visible window is left alone; one already withdrawn to the tray is fetched back.
  if (!isVisible()) MyRestore();
}

void TForm1::show_warning(const QString& message) {
  log_event(QStringLiteral("Warnung: ") + message);
  if (tray_) {
    TrayIcon->showMessage(application_title_, message, QSystemTrayIcon::Warning);
    return;
  }
  // No tray to show it: a box that does not hold up the start.
  auto* box = new QMessageBox(QMessageBox::Warning, application_title_, message, QMessageBox::Ok, this);
  // The box outlives this call, so it deletes itself when closed.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setModal(false);
  box->show();
}

// Cancelling returns the preset, so the caller cannot tell it from an unchanged answer. An empty
// text confirmed with OK is returned as empty.
QString TForm1::input_box(const QString& caption, const QString& prompt, const QString& preset) {
  bool ok = false;
  const QString answer = QInputDialog::getText(this, caption, prompt, QLineEdit::Normal, preset, &ok);
  return ok ? answer : preset;
}

void TForm1::show_message(const QString& message) {
  log_event(QStringLiteral("Meldung: ") + message);
  QMessageBox::information(this, application_title_, message);
}

// The core ends its work before the event loop is told to quit. The explicit quit is needed
// because main turns off quitting with the last window.
void TForm1::FormClose() {
  core_.FormClose();
  log_event(QStringLiteral("Launcher: beendet"));
  QCoreApplication::quit();
}

void TForm1::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

void TForm1::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The event also reports restoring, hence the check for the minimised state. Without a tray the
  // window minimises like any other.
  if (tray_ && event->type() == QEvent::WindowStateChange && isMinimized()) {
    // After the state change has been handled: hiding from inside it confuses some managers.
    QMetaObject::invokeMethod(this, &TForm1::MyMinimize, Qt::QueuedConnection);
  }
}

}  // namespace launcher
