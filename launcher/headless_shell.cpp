#include "launcher/headless_shell.h"

#include <QCoreApplication>

#include <cstdio>

#include "launcher/event_log.h"

namespace launcher {

HeadlessShell::HeadlessShell(const QString& program_path, LauncherPlatform& platform)
    : core_(program_path, platform, *this) {
  log_event(QString(kCaption));
}

void HeadlessShell::TaskBarAddIcon(const QString& tip) {
  log_event(QStringLiteral("icon: added, tip \"%1\" (menu: &Port ändern | &Testen | Be&enden)").arg(tip));
}

void HeadlessShell::TaskBarRemoveIcon() { log_event(QStringLiteral("icon: removed")); }

void HeadlessShell::set_application_title(const QString& title) { log_event(QStringLiteral("title: ") + title); }

void HeadlessShell::set_caption(const QString& caption) { log_event(QStringLiteral("caption: ") + caption); }

void HeadlessShell::enable_close_button() {
  log_event(QStringLiteral("started: server folder %1, start page %2 (Ctrl-C ends the server)")
                .arg(core_.server_base(), core_.test_page_url()));
}

void HeadlessShell::hide_window() { log_event(QStringLiteral("window: hidden")); }

void HeadlessShell::show_error(const QString& message) {
  log_event(QStringLiteral("error: ") + message);
  std::fputs((message + u'\n').toUtf8().constData(), stderr);
}

void HeadlessShell::start_failed(int exit_status) {
  // Queued: the start-up runs before the event loop, which must be running to be left.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [exit_status] { QCoreApplication::exit(exit_status); }, Qt::QueuedConnection);
}

void HeadlessShell::show_warning(const QString& message) { log_event(QStringLiteral("warning: ") + message); }

QString HeadlessShell::input_box(const QString&, const QString&, const QString& preset) {
  return preset;  // nobody to ask
}

void HeadlessShell::show_message(const QString& message) { log_event(QStringLiteral("message: ") + message); }

}  // namespace launcher
