/*
 * Turns each call the launcher core makes on its view into a line of text on standard output, so
 * the core runs the same way without a window. Errors go to standard error as well, and a question
 * is answered with its preset. A failed start ends the program through the event loop.
 */
#include "launcher/headless_shell.h"

#include <QCoreApplication>

#include <cstdio>

#include "launcher/event_log.h"

namespace launcher {

// The core is handed this view while the shell is still being built; the caption is printed once
// the core exists.
HeadlessShell::HeadlessShell(const QString& program_path, LauncherPlatform& platform)
    : core_(program_path, platform, *this) {
  log_event(QString(kCaption));
}

void HeadlessShell::TaskBarAddIcon(const QString& tip) {
  log_event(QStringLiteral("Symbol: angezeigt, Tipp \"%1\" (Menü: &Port ändern | &Testen | Be&enden)").arg(tip));
}

void HeadlessShell::TaskBarRemoveIcon() { log_event(QStringLiteral("Symbol: entfernt")); }

void HeadlessShell::set_application_title(const QString& title) { log_event(QStringLiteral("Titel: ") + title); }

void HeadlessShell::set_caption(const QString& caption) { log_event(QStringLiteral("Fenstertitel: ") + caption); }

// With no button to enable, the call serves as the sign that the server runs. Both texts are read
// from core_ at this moment, so the core must know them before it calls.
void HeadlessShell::enable_close_button() {
  log_event(QStringLiteral("gestartet: Serverordner %1, Startseite %2 (Strg-C beendet den Server)")
                .arg(core_.server_base(), core_.test_page_url()));
}

void HeadlessShell::hide_window() { log_event(QStringLiteral("Fenster: verborgen")); }

// The launcher's words on standard output and standard error; the server's lines apart below them.
void HeadlessShell::show_error(const QString& message, const QStringList& server_lines) {
  QString text = message;
  // The first indent comes from the literal and the others from the separator, so each server line
  // starts with two spaces.
  if (!server_lines.isEmpty()) text += QStringLiteral("\nMeldungen des Webservers:\n  ") + server_lines.join("\n  ");
  log_event(QStringLiteral("Fehler: ") + text);
  std::fputs((text + u'\n').toUtf8().constData(), stderr);
}

// Returns at once; the status is copied into the queued call and becomes the event loop's result
// when that call is delivered.
void HeadlessShell::start_failed(int exit_status) {
  // Queued: the start-up runs before the event loop, which must be running to be left.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [exit_status] { QCoreApplication::exit(exit_status); }, Qt::QueuedConnection);
}

void HeadlessShell::show_warning(const QString& message) { log_event(QStringLiteral("Warnung: ") + message); }

QString HeadlessShell::input_box(const QString&, const QString&, const QString& preset) {
  return preset;  // nobody to ask
}

void HeadlessShell::show_message(const QString& message) { log_event(QStringLiteral("Meldung: ") + message); }

}  // namespace launcher
