// The launcher's start-up, watch, stop and commands over a fake server and platform: one file,
// since the cases share the office folder fixture and follow the start from settings to stop.
#include "launcher/launcher_core.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "launcher/test_certificates.h"
#include "launcher/test_fakes.h"
#include "launcher/test_support.h"

namespace launcher {
namespace {

using testing::read_file;
using testing::ScopedCurrentFolder;
using testing::ScopedEnvironment;
using testing::write_file;
using FakePlatform = testing::FakePlatform;

// Timers need an application object.
void ensure_application() {
  // QCoreApplication keeps a reference to argc and the argv pointer for its whole life, so both
  // are static; as locals they would dangle once this function returns.
  static int argc = 1;
  // A writable array, because argv is a char** and a string literal does not convert to char*.
  static char name[] = "launcher_core_test";
  static char* argv[] = {name, nullptr};
  // Kept to the end of the process: destroyed among the exit handlers it would outlive Qt.
  static const auto* app = new QCoreApplication(argc, argv);
  (void)app;
}

// Turns each call into one string in a single list, so a test can compare what was shown and in
// which order. The wording of these strings is what kStartedEvents and the expectations below
// match against; changing a prefix breaks them.
struct FakeView final : LauncherView {
  QStringList events;
  std::optional<QString> answer;  // nullopt: cancelled

  void TaskBarAddIcon(const QString& tip) override { events << "add icon \"" + tip + "\""; }
  void TaskBarRemoveIcon() override { events << "remove icon"; }
  void set_application_title(const QString& title) override { events << "title " + title; }
  void set_caption(const QString& caption) override { events << "caption " + caption; }
  void enable_close_button() override { events << "enable button"; }
  void hide_window() override { events << "hide"; }
  // The server's lines follow the message after " | " and are left out when there are none, so a
  // test can tell the launcher's own words from what the server said.
  void show_error(const QString& message, const QStringList& server_lines) override {
    events << "error " + message + (server_lines.isEmpty() ? QString() : " | " + server_lines.join(" | "));
  }
  void show_warning(const QString& message) override { events << "warning " + message; }
  void start_failed(int status) override { events << "failed " + QString::number(status); }
  // Keeps the contract of LauncherView::input_box: cancelled, it answers the preset. LauncherCore
  // therefore cannot tell a cancel from an unchanged answer, which the "cancelled" case in
  // kPortCases relies on.
  QString input_box(const QString& caption, const QString& prompt, const QString& preset) override {
    events << "ask " + caption + ": " + prompt + " [" + preset + "]";
    return answer.value_or(preset);
  }
  void show_message(const QString& message) override { events << "message " + message; }
  // For tests about a failure, where a warning about the settings or the network would only shift
  // the positions of the events they look at.
  QStringList without_warnings() const {
    QStringList rest;
    for (const QString& event : events)
      if (!event.startsWith("warning ")) rest << event;
    return rest;
  }
};

// The literal server root and Listen address are placeholders too: write_configuration() replaces
// them as well as the @...@ marks, and the lines come out ending in CRLF. The first test compares
// the whole result.
constexpr char kTemplate[] =
    "ServerRoot \"/brisel\"\nListen 192.168.178.21:80\nSetEnv TESSARO_CONFIG \"@TESSARO_CONFIG@\"\n";

// An office folder with the launcher beside the server folder "brisel" and the office's data in
// "daten"; the current folder is the office folder, the settings file is office/Tessaro.conf.
class LauncherCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before a test creates its LauncherCore, whose constructor sets up two QTimers.
    ensure_application();
    // The employee table is what data_usable() looks for in the data folder; without it a start
    // ends with status 78 before any server is started.
    write_file(office("daten/Mitarb.db"), "employees");
  }

  // Without a name this is the folder itself with no slash at the end, fit for QDir::setCurrent.
  QString office(const QString& name = {}) const { return name.isEmpty() ? folder_.path() : folder_.filePath(name); }
  QString settings() const { return office("Tessaro.conf"); }
  // The settings file: the data folder, then the lines given.
  void write_settings(const QByteArray& lines) {
    write_file(settings(), "[Tessaro]\nDATEN=" + office("daten/").toUtf8() + "\n" + lines);
  }
  // Lays out what a start needs: the template, the installer and, unless with_program is false,
  // the server program. Leaving the program out sends FormCreate() through run_installer().
  void make_server(const QString& server = "brisel", bool with_program = true) {
    write_file(office(server + "/conf/httpd.def"), kTemplate);
    write_file(office(server + "/itessaro"), "#!/bin/sh\n");
    if (with_program) write_file(office(server + "/apache"), "#!/bin/sh\n");
  }
  // The server has written its pid file (with the pid the fake server has).
  void server_wrote_pid(const QString& server = "brisel", const char* pid = "4242\n") {
    // Timer1Timer() trims the content and compares it with the pid of the child, so the newline
    // does no harm, but any number other than the fake's 4242 keeps the start waiting.
    write_file(office(server + "/run/httpd.pid"), pid);
  }

  // Declared first because the two scoped members below take their paths from it. Members are
  // destroyed in reverse order, so both are gone before the folder is deleted.
  QTemporaryDir folder_;
  ScopedCurrentFolder current_{folder_.path()};
  ScopedEnvironment config_{"TESSARO_CONFIG", office("Tessaro.conf")};
  FakePlatform platform_;
  FakeView view_;
};

// The order follows report_started() and then MyMinimize(): the icon added at the start of the
// server had an empty tip, so it is removed and added again with the final one before the window
// is hidden.
const QStringList kStartedEvents{"caption Tessaro & Belvan Server gestartet",
                                 "title Tessaro & Belvan Server gestartet",
                                 "enable button",
                                 "remove icon",
                                 "title Tessaro & Belvan Server",
                                 "add icon \"Tessaro Server\"",
                                 "hide"};

// Walks one start from settings to stop. The test calls Timer1Timer() itself instead of running an
// event loop, so each poll happens at a known point and sees the files as the test left them.
TEST_F(LauncherCoreTest, StartBesideTheServerFolderReportedOnceTheServerAnswers) {
  make_server();
  write_settings("SERVERPORT=8080\nListenAddress=10.1.2.3\n");
  LauncherCore core(office("launcher"), platform_, view_);
  // Set before the start, since report_started() writes this file only when a name is known by
  // then.
  core.set_start_page_file(office("ITessaro.url"));
  core.FormCreate();

  EXPECT_EQ(core.state().ServerPort, 8080);
  EXPECT_EQ(core.state().ServerFolder, QString("brisel/"));
  // FormCreate() changed into the server folder, which is why tests that create a second launcher
  // first set the current folder back.
  EXPECT_EQ(QDir::currentPath(), office("brisel"));
  EXPECT_EQ(read_file(office("brisel/conf/httpd.conf")),
            ("ServerRoot \"" + office("brisel") + "\"\r\nListen 10.1.2.3:8080\r\n" + "SetEnv TESSARO_CONFIG \"" +
             settings() + "\"\r\n")
                .toUtf8());
  // The fake notes a start as program, arguments, "@" and working folder; the last one is
  // server_base() and so ends with a slash.
  EXPECT_EQ(platform_.started, QStringList{office("brisel/apache") + " --foreground @ " + office("brisel/")});
  // start_server() leaves the single-shot poll timer running; nothing is reported until a poll
  // succeeds.
  EXPECT_TRUE(core.timer().isActive());
  // The office network reaches this address, and HTTPS is off: said at start.
  EXPECT_EQ(view_.events, (QStringList{"warning ListenAddress=10.1.2.3: der Webserver ist aus dem Netz erreichbar, "
                                       "und HTTPS ist aus. Benutzernamen und Kennwörter gehen dann unverschlüsselt "
                                       "mit jeder Seite über das Netz. Tragen Sie HttpsPort in " +
                                           settings() + " ein.",
                                       "add icon \"\""}));
  // The server's logs and the web module's state, made before the server starts.
  EXPECT_TRUE(QFileInfo(office("brisel/logs")).isDir());
  EXPECT_TRUE(QFileInfo(office("brisel/state")).isDir());
  // In Qt's permission flags 0x0070 covers the group and 0x0007 the others, so the mask 0x0077
  // leaves the owner's bits out of the comparison.
  EXPECT_EQ(QFile::permissions(office("brisel/state")) & 0x0077, 0);  // neither group nor others

  // Running, answering, but the pid file is not yet the server's own: not started.
  view_.events.clear();
  core.Timer1Timer();
  server_wrote_pid("brisel", "777\n");
  // 777 is not the child's 4242, so own_pid is false, the port is not even asked, and
  // Timer1Timer() starts the timer for another look.
  core.Timer1Timer();
  EXPECT_TRUE(view_.events.isEmpty());
  EXPECT_TRUE(core.timer().isActive());
  EXPECT_FALSE(QFile::exists(office("ITessaro.url")));

  server_wrote_pid();
  core.Timer1Timer();
  EXPECT_EQ(platform_.asked.last(), QString("10.1.2.3:8080"));
  // The two timers take turns: the successful poll does not start Timer1 again and switches on the
  // watch instead.
  EXPECT_FALSE(core.timer().isActive());
  EXPECT_TRUE(core.watching());
  EXPECT_EQ(view_.events, kStartedEvents);
  EXPECT_EQ(core.state().TrayTip, QString("Tessaro Server"));
  // One line with the address and a newline, written when the start is reported; FormClose()
  // removes the file again.
  EXPECT_EQ(read_file(office("ITessaro.url")), QByteArray("http://10.1.2.3:8080/index.htm\n"));

  // Closing twice must stop the server once: the first call sets closed_, and later ones, the
  // destructor's among them, return before they reach the server.
  core.FormClose();
  core.FormClose();
  EXPECT_EQ(platform_.server.stops, 1);
  EXPECT_FALSE(QFile::exists(office("ITessaro.url")));
  EXPECT_EQ(core.exit_status(), 0);
  EXPECT_FALSE(core.watching());
}

// The web module's folders and the address clients reach the server on, in the configuration.
TEST_F(LauncherCoreTest, ConfigurationNamesTheStateAndLogFoldersAndTheServerName) {
  make_server();
  write_file(office("brisel/conf/httpd.def"),
             "ServerName @SERVER_NAME@:80\nSetEnv TESSARO_STATE \"@TESSARO_STATE@\"\n"
             "SetEnv TESSARO_LOGS \"@TESSARO_LOGS@\"\n");
  // The package links the folders elsewhere: the web module gets where they really are.
  QDir().mkpath(office("var/lib/state"));
  // The link has to exist before FormCreate(): mkpath() then accepts it as the folder, and
  // write_configuration() resolves it to its target. The logs folder is no link, so its path stays
  // as it is.
  QFile::link(office("var/lib/state"), office("brisel/state"));
  write_settings("SERVERPORT=8080\nListenAddress=*\n");
  LauncherCore core(office("launcher"), platform_, view_);
  core.FormCreate();
  EXPECT_EQ(read_file(office("brisel/conf/httpd.conf")),
            ("ServerName 192.168.1.20:8080\r\nSetEnv TESSARO_STATE \"" + office("var/lib/state") +
             "\"\r\nSetEnv TESSARO_LOGS \"" + office("brisel/logs") + "\"\r\n")
                .toUtf8());
}

TEST_F(LauncherCoreTest, WithoutListenAddressLoopbackAndAHint) {
  make_server("BriSel");
  write_settings("");
  // FormCreate() looks for the server program relative to the current folder. Here the launcher
  // lies inside the server folder, so ServerFolder stays empty and server_base() is the launcher's
  // own folder.
  QDir::setCurrent(office("BriSel"));
  LauncherCore core(office("BriSel/launcher"), platform_, view_);
  core.FormCreate();

  // No SERVERPORT in the settings, so the default of 80 applies.
  EXPECT_EQ(core.state().ServerPort, 80);
  EXPECT_EQ(core.state().ServerFolder, QString());
  EXPECT_TRUE(read_file(office("BriSel/conf/httpd.conf"))
                  .startsWith(("ServerRoot \"" + office("BriSel") + "\"\r\nListen 127.0.0.1:80\r\n").toUtf8()));
  // The hint comes from start_server() before the child is started and thus ahead of the tray
  // icon. value(0) gives an empty string on an empty list, so a lost hint fails the comparison
  // instead of ending the test program.
  EXPECT_EQ(view_.events.value(0),
            "warning ListenAddress ist nicht gesetzt: der Webserver antwortet nur auf diesem Rechner (127.0.0.1). "
            "Für das Büronetz tragen Sie ListenAddress=0.0.0.0 (alle Adressen) oder die Adresse dieses Rechners in " +
                settings() + " ein.");
  server_wrote_pid("BriSel");
  core.Timer1Timer();
  EXPECT_EQ(platform_.asked, QStringList{"127.0.0.1:80"});
  EXPECT_TRUE(core.server_reported_started());
}

// One ListenAddress and the four places where it shows: the configuration, the launcher's own
// question to the port, the address of the test page and the warning.
struct AddressCase {
  const char* listen;
  const char* in_config;
  // Address and port as the fake joins them, without brackets: "::1:8080" means port 8080 on ::1.
  // The platform gets the bare address; only the configuration and URLs put IPv6 in brackets.
  const char* asked;
  const char* test_page;
  bool warned;  // reached from the network without HTTPS
};

const AddressCase kAddressCases[] = {
    {"0.0.0.0", "Listen 0.0.0.0:8080", "127.0.0.1:8080", "http://127.0.0.1:8080/index.htm", true},
    {"*", "Listen 0.0.0.0:8080", "127.0.0.1:8080", "http://127.0.0.1:8080/index.htm", true},
    {"::", "Listen [::]:8080", "::1:8080", "http://[::1]:8080/index.htm", true},
    {"[::1]", "Listen [::1]:8080", "::1:8080", "http://[::1]:8080/index.htm", false},
    {"127.0.0.1", "Listen 127.0.0.1:8080", "127.0.0.1:8080", "http://127.0.0.1:8080/index.htm", false},
    {"192.168.5.7", "Listen 192.168.5.7:8080", "192.168.5.7:8080", "http://192.168.5.7:8080/index.htm", true},
};

TEST_F(LauncherCoreTest, TheAddressTheServerAnswersOn) {
  make_server();
  for (const AddressCase& c : kAddressCases) {
    SCOPED_TRACE(c.listen);
    write_settings(QByteArray("SERVERPORT=8080\nListenAddress=") + c.listen + "\n");
    // The pass before changed into the server folder; each start has to begin in the office
    // folder.
    QDir::setCurrent(office());
    // Fresh fakes for each case, so that asked and events hold just this start.
    FakePlatform platform;
    FakeView view;
    LauncherCore core(office("launcher"), platform, view);
    core.FormCreate();
    EXPECT_TRUE(read_file(office("brisel/conf/httpd.conf")).contains(c.in_config));
    EXPECT_EQ(view.events.filter("aus dem Netz erreichbar, und HTTPS ist aus").size(), c.warned ? 1 : 0);
    server_wrote_pid();
    core.Timer1Timer();
    // A single entry: HTTPS is off, so one successful poll asks one port.
    EXPECT_EQ(platform.asked, QStringList{c.asked});
    EXPECT_EQ(core.test_page_url(), QString(c.test_page));
  }
}

TEST_F(LauncherCoreTest, ServerThatEndsIsReportedWithItsOwnError) {
  make_server();
  write_settings("SERVERPORT=8080\nListenAddress=127.0.0.1\n");
  // Stands in the log before the start. start_server() notes the file's size, here 21 bytes, and
  // error_log_since_start() reads from there, so this line must not show up in the error.
  write_file(office("brisel/logs/error.log"), "[old] an earlier run\n");
  LauncherCore core(office("launcher"), platform_, view_);
  core.FormCreate();
  view_.events.clear();

  // Output that arrives while the server still runs. The next poll logs it and also keeps it in
  // server_output_, so it can still be shown when the start fails later.
  platform_.server.output =
      "(98)Address already in use: AH00072: make_sock: could not bind to address 127.0.0.1:8080\n";
  core.Timer1Timer();
  // Written whole again with the old line in front, as an appended log would look: the new line
  // begins at byte 21, just where the reading starts.
  write_file(office("brisel/logs/error.log"), "[old] an earlier run\n[new] AH00015: Unable to open logs\n");
  platform_.server.running = false;
  core.Timer1Timer();
  // The launcher's words, and apart from them the server's own lines.
  EXPECT_EQ(view_.events,
            (QStringList{"error Der Webserver ist nicht gestartet. | (98)Address already in use: AH00072: "
                         "make_sock: could not bind to address 127.0.0.1:8080 | " +
                             office("brisel/logs/error.log") + ": | [new] AH00015: Unable to open logs",
                         "failed 1"}));
  // A server that fails to start gives status 1, not 78, which is kept for errors in the
  // configuration.
  EXPECT_EQ(core.exit_status(), kExitServerFailed);
  EXPECT_FALSE(core.server_reported_started());
  EXPECT_FALSE(core.timer().isActive());
}

// The server's end after its start, which the launcher did not ask for: logged with the server's
// last lines and started again, at most three times in ten minutes; the fourth end is the
// launcher's failure (without tray: status 1, for the service manager to start it again).
TEST_F(LauncherCoreTest, ServerThatEndsAfterItsStartIsStartedAgainAFewTimes) {
  make_server();
  write_settings("SERVERPORT=8080\nListenAddress=127.0.0.1\n");
  LauncherCore core(office("launcher"), platform_, view_);
  core.FormCreate();
  server_wrote_pid();
  core.Timer1Timer();
  ASSERT_TRUE(core.server_reported_started());

  // Grows over all rounds like a log that is appended to. Were the file to become shorter than the
  // noted offset, error_log_since_start() would read it from the beginning and show old lines.
  QByteArray error_log;
  const auto server_says = [&](const QByteArray& line) {
    error_log += line + '\n';
    write_file(office("brisel/logs/error.log"), error_log);
  };
  for (int restart = 1; restart <= kMaxRestarts; ++restart) {
    SCOPED_TRACE(restart);
    view_.events.clear();
    server_says("[mpm_event:notice] AH00491: caught SIGTERM, shutting down");
    platform_.server.running = false;
    // What is left of a server that ended by itself is cleared away by stop(). server_ended() only
    // logs this outcome, so it neither adds an event nor changes the exit status.
    platform_.server.rest_outcome = StopOutcome::kKilled;  // its workers were left behind
    core.watch_server();
    // The first start plus one for each restart: 2, 3 and 4 entries over the three rounds.
    EXPECT_EQ(platform_.started.size(), restart + 1);
    // Nothing else is shown to the user: the lines of the error log go to the event log, and a
    // restart leaves the caption, the title and the icon alone.
    EXPECT_EQ(view_.events, QStringList{QString("warning Der Webserver hat sich unerwartet beendet; er wird neu "
                                                "gestartet (%1. von höchstens 3 Neustarts in 10 Minuten).")
                                            .arg(restart)});
    // server_ended() stops the watch, and it stays off until a poll has seen the new server
    // answer. The pid file still holds 4242, which is the new child's pid too.
    EXPECT_FALSE(core.watching());
    core.Timer1Timer();  // the new server answers: watched again, no second start report
    EXPECT_TRUE(core.watching());
    EXPECT_EQ(view_.events.size(), 1);
  }
  view_.events.clear();
  // The fourth end: three restarts lie within the ten minutes, so restart_allowed() refuses and
  // the launcher fails. The message counts the ends, three restarts plus this one, hence "4-mal".
  server_says("[core:notice] AH00052: child pid 77 exit signal Segmentation fault (11)");
  platform_.server.running = false;
  core.watch_server();
  EXPECT_EQ(platform_.started.size(), kMaxRestarts + 1);
  ASSERT_EQ(view_.events.size(), 2);
  EXPECT_TRUE(
      view_.events[0].startsWith("error Der Webserver hat sich unerwartet beendet, 4-mal innerhalb von 10 "
                                 "Minuten; er wird nicht mehr neu gestartet."))
      << view_.events[0].toStdString();
  // Just the newest line is shown: the third restart set the offset to the size of the log, behind
  // the three SIGTERM lines written before.
  EXPECT_TRUE(
      view_.events[0].endsWith("logs/error.log: | [core:notice] AH00052: child pid 77 exit signal "
                               "Segmentation fault (11)"))
      << view_.events[0].toStdString();
  EXPECT_EQ(view_.events[1], QString("failed 1"));
  EXPECT_EQ(core.exit_status(), kExitServerFailed);
  EXPECT_FALSE(core.watching());
}

TEST_F(LauncherCoreTest, ARunningServerIsLeftAloneByTheWatch) {
  make_server();
  write_settings("ListenAddress=127.0.0.1\n");
  LauncherCore core(office("launcher"), platform_, view_);
  core.FormCreate();
  server_wrote_pid();
  core.Timer1Timer();
  view_.events.clear();
  // Output of a running server goes to the event log as it comes and is no event for the view.
  platform_.server.output = "a line of the server\n";
  core.watch_server();
  EXPECT_TRUE(view_.events.isEmpty());
  EXPECT_EQ(platform_.started.size(), 1);
  EXPECT_EQ(platform_.server.stops, 0);
  EXPECT_TRUE(core.watching());
}

TEST_F(LauncherCoreTest, ServerProgramThatCannotStart) {
  make_server();
  write_settings("ListenAddress=127.0.0.1\n");
  // The platform returns no process at all, so there is nothing to poll and no server output to
  // show. FormCreate() adds the tray icon only when it has a server, which is why "add icon" is
  // not among the events.
  platform_.start_fails = true;
  LauncherCore core(office("launcher"), platform_, view_);
  core.FormCreate();
  EXPECT_EQ(view_.events, (QStringList{"error Das Serverprogramm " + office("brisel/apache") +
                                           " kann nicht gestartet werden: No such file or directory",
                                       "failed 1"}));
  EXPECT_FALSE(core.timer().isActive());
}

TEST_F(LauncherCoreTest, InstallerFirstThenTheFullConfigurationAndTheStart) {
  make_server("brisel", /*with_program=*/false);
  write_settings("SERVERPORT=8080\nListenAddress=127.0.0.1\n");
  // Plays the installer's work. run_installer() does not rely on exit status 0 alone but looks for
  // the server program afterwards, so without this file the start would end here.
  platform_.run_effect = [this] { write_file(office("brisel/apache"), "#!/bin/sh\n"); };
  LauncherCore core(office("launcher"), platform_, view_);
  core.FormCreate();

  EXPECT_EQ(platform_.ran, QStringList{office("brisel/itessaro")});
  EXPECT_EQ(view_.events, (QStringList{"title Installiere Tessaro & Belvan Server", "add icon \"\""}));
  // The configuration is written after the installer has run, from the same template and settings
  // as in a start without it.
  EXPECT_TRUE(read_file(office("brisel/conf/httpd.conf")).contains("Listen 127.0.0.1:8080"));
  EXPECT_EQ(platform_.started.size(), 1);
  server_wrote_pid();
  core.Timer1Timer();
  EXPECT_TRUE(core.server_reported_started());
}

TEST_F(LauncherCoreTest, FailedInstallerIsReported) {
  make_server("brisel", /*with_program=*/false);
  write_settings("ListenAddress=127.0.0.1\n");
  // Started, exit status 1, and the output. The message takes the output trimmed, so the newline
  // at its end does not appear in the expected error.
  platform_.run_result = {true, 1, "itessaro: missing Debian package(s): apache2-bin\n"};
  LauncherCore core(office("launcher"), platform_, view_);
  core.FormCreate();
  EXPECT_EQ(view_.without_warnings(),
            (QStringList{"title Installiere Tessaro & Belvan Server",
                         "error Das Installationsprogramm " + office("brisel/itessaro") +
                             " ist gescheitert:\nitessaro: missing Debian package(s): apache2-bin",
                         "failed 1"}));
  EXPECT_TRUE(platform_.started.isEmpty());

  // An installer that ends well but makes no server program.
  QDir::setCurrent(office());
  FakePlatform platform;
  FakeView view;
  LauncherCore again(office("launcher"), platform, view);
  again.FormCreate();
  // The second way to fail: the program ends without an error, but the file it should have made is
  // not there.
  EXPECT_TRUE(view.events.contains("error Das Installationsprogramm " + office("brisel/itessaro") +
                                   " hat das Serverprogramm " + office("brisel/apache") + " nicht angelegt."))
      << view.events.join('\n').toStdString();
  EXPECT_TRUE(platform.started.isEmpty());
}

// The installer branch (the current folder holds no server program), and then the server program
// of the launcher's own server folder, which is there.
TEST_F(LauncherCoreTest, ForeignCurrentFolderTakesTheInstallerBranchThenTheServer) {
  make_server();
  write_settings("ListenAddress=127.0.0.1\n");
  QTemporaryDir elsewhere;
  QDir::setCurrent(elsewhere.path());
  LauncherCore core(office("launcher"), platform_, view_);
  core.FormCreate();
  // Paths are built on the launcher's folder, not the current one. run_installer() therefore finds
  // the program under server_base() and the start goes on, though the look relative to the current
  // folder found none.
  EXPECT_EQ(core.state().ServerFolder, QString("brisel/"));
  EXPECT_EQ(QDir::currentPath(), elsewhere.path());
  EXPECT_EQ(platform_.ran, QStringList{office("brisel/itessaro")});
  EXPECT_EQ(platform_.started, QStringList{office("brisel/apache") + " --foreground @ " + office("brisel/")});
  EXPECT_FALSE(view_.events.join('\n').contains("error")) << view_.events.join('\n').toStdString();
}

TEST_F(LauncherCoreTest, MissingTemplateStopsTheStartUp) {
  // Only the server program, so that the installer is not called and the template is the first
  // thing not found. Reading it throws FileOpenError, which FormCreate() turns into status 78.
  write_file(office("brisel/apache"), "#!/bin/sh\n");
  write_settings("ListenAddress=127.0.0.1\n");
  LauncherCore core(office("launcher"), platform_, view_);
  core.FormCreate();
  const QStringList events = view_.without_warnings();
  ASSERT_EQ(events.size(), 2);
  EXPECT_TRUE(events[0].startsWith("error Datei \"" + office("brisel/conf/httpd.def") + "\""))
      << events[0].toStdString();
  EXPECT_EQ(events[1], QString("failed 78"));
  EXPECT_TRUE(platform_.started.isEmpty());
  EXPECT_FALSE(core.timer().isActive());
  core.FormClose();  // nothing to stop
}

TEST_F(LauncherCoreTest, ConfigurationThatCannotBeWrittenStopsTheStartUp) {
  make_server();
  write_settings("ListenAddress=127.0.0.1\n");
  // mkpath() also makes the conf folder's new entry a directory, so writing a file of that name
  // fails. write_configuration() turns the error text into the same exception as for a template it
  // cannot read.
  QDir().mkpath(office("brisel/conf/httpd.conf"));  // a folder where the file should go
  LauncherCore core(office("launcher"), platform_, view_);
  core.FormCreate();
  const QStringList events = view_.without_warnings();
  ASSERT_EQ(events.size(), 2);
  // Compared up to the colon, since what follows is the reason given by the write.
  EXPECT_TRUE(events[0].startsWith("error Die Konfiguration des Webservers " + office("brisel/conf/httpd.conf") +
                                   " kann nicht geschrieben werden: "))
      << events[0].toStdString();
  EXPECT_EQ(events[1], QString("failed 78"));
  EXPECT_TRUE(platform_.started.isEmpty());
}

TEST_F(LauncherCoreTest, DataFolderWithoutTheOfficesTablesStopsTheStartUp) {
  make_server();
  QDir().mkpath(office("leer"));
  // Written directly, because write_settings() would name the good data folder.
  write_file(settings(), "[Tessaro]\nDATEN=" + office("leer/").toUtf8() + "\nListenAddress=127.0.0.1\n");
  LauncherCore core(office("launcher"), platform_, view_);
  core.FormCreate();
  EXPECT_EQ(view_.events, (QStringList{"error Im Datenordner DATEN=" + office("leer/") +
                                           " fehlt die Mitarbeitertabelle Mitarb.db: ohne sie kann sich niemand "
                                           "anmelden. Ist es der Datenordner der Office-Datenbank? (Einstellungen " +
                                           settings() + ")",
                                       "failed 78"}));
  EXPECT_TRUE(platform_.started.isEmpty());
  // The data folder is checked before HTTPS, the folders and the configuration, so a wrong one
  // leaves no new configuration behind.
  EXPECT_FALSE(QFile::exists(office("brisel/conf/httpd.conf")));
}

TEST_F(LauncherCoreTest, HttpsWithANamedCertificate) {
  make_server();
  // The HTTPS part takes effect only when the server is started with -D TessaroHttps; the launcher
  // fills in its values and passes that define when it has certificate files.
  write_file(office("brisel/conf/httpd.def"),
             "Listen 192.168.178.21:80\n<IfDefine TessaroHttps>\nListen 192.168.178.21:@HTTPS_PORT@ https\n"
             "SSLCertificateFile \"@CERTIFICATE_FILE@\"\nSSLCertificateKeyFile \"@CERTIFICATE_KEY_FILE@\"\n"
             "</IfDefine>\n");
  const testing::Pair pair = testing::make_pair();
  write_file(office("office.pem"), pair.certificate);
  write_file(office("office.key"), pair.key);
  // The certificate and key are named without a folder; the expected configuration has them with
  // the full path in the folder of the settings file.
  write_settings(
      "SERVERPORT=8080\nListenAddress=0.0.0.0\nHttpsPort=8443\n"
      "CertificateFile=office.pem\nCertificateKeyFile=office.key\nHttpsRedirect=ja\n");
  LauncherCore core(office("launcher"), platform_, view_);
  core.FormCreate();

  // No warning: the office network reaches the server, but over HTTPS.
  EXPECT_EQ(view_.events, QStringList{"add icon \"\""});
  EXPECT_EQ(read_file(office("brisel/conf/httpd.conf")),
            ("Listen 0.0.0.0:8080\r\n<IfDefine TessaroHttps>\r\nListen 0.0.0.0:8443 https\r\n"
             "SSLCertificateFile \"" +
             office("office.pem") + "\"\r\nSSLCertificateKeyFile \"" + office("office.key") + "\"\r\n</IfDefine>\r\n")
                .toUtf8());
  EXPECT_EQ(platform_.started,
            QStringList{office("brisel/apache") + " --foreground -D TessaroHttps -D TessaroHttpsRedirect @ " +
                        office("brisel/")});
  server_wrote_pid();
  core.Timer1Timer();
  // Both ports must answer before the start is reported. They are asked in this order, and 8443
  // only because 8080 has answered.
  EXPECT_EQ(platform_.asked, (QStringList{"127.0.0.1:8080", "127.0.0.1:8443"}));
  EXPECT_TRUE(core.server_reported_started());
  // With HTTPS on, the test page takes the scheme and the port of HTTPS, even though port 8080 is
  // served as well.
  EXPECT_EQ(core.test_page_url(), QString("https://127.0.0.1:8443/index.htm"));
}

// A certificate the server could not use is a settings error (78): the service manager does not
// start it again and again.
TEST_F(LauncherCoreTest, CertificateThatTheServerCannotUseStopsTheStartUp) {
  make_server();
  const testing::Pair pair = testing::make_pair();
  // A second pair, so that the certificate and the key are each well formed and the only fault is
  // that they do not belong together.
  const testing::Pair other = testing::make_pair();
  write_file(office("office.pem"), pair.certificate);
  write_file(office("other.key"), other.key);
  write_settings("ListenAddress=127.0.0.1\nHttpsPort=8443\nCertificateFile=office.pem\nCertificateKeyFile=other.key\n");
  LauncherCore core(office("launcher"), platform_, view_);
  core.FormCreate();
  EXPECT_EQ(view_.events, (QStringList{"error Zertifikat " + office("office.pem") + " und Schlüssel " +
                                           office("other.key") + " gehören nicht zusammen.",
                                       "failed 78"}));
  EXPECT_TRUE(platform_.started.isEmpty());
}

TEST_F(LauncherCoreTest, HttpsWithoutItsCertificateDoesNotStart) {
  make_server();
  // A certificate named in the settings is never replaced by a self-made one: a path that leads
  // nowhere ends the start with status 78.
  write_settings("ListenAddress=127.0.0.1\nHttpsPort=8443\nCertificateFile=/nonexistent/c.pem\n");
  LauncherCore core(office("launcher"), platform_, view_);
  core.FormCreate();
  EXPECT_EQ(view_.events, (QStringList{"error Das Zertifikat /nonexistent/c.pem gibt es nicht.", "failed 78"}));
  EXPECT_TRUE(platform_.started.isEmpty());
}

// The self-signed certificate names the machine's network addresses, on which the office
// reaches a server listening on all of them.
TEST_F(LauncherCoreTest, SelfSignedCertificateForTheMachinesAddresses) {
  make_server();
  write_settings("ListenAddress=0.0.0.0\nHttpsPort=8443\n");
  QByteArray openssl_config;
  // Stands in for the openssl run: it reads the configuration file named by the fifth word of the
  // recorded command and leaves a certificate and key where the launcher expects them. The work
  // folder has a varying name with a leading dot, so it is found by pattern and with QDir::Hidden.
  platform_.run_effect = [&] {
    openssl_config = read_file(platform_.ran.last().section(' ', 4, 4));
    const testing::Pair pair = testing::make_pair();
    const QString work = QDir(office()).entryList({".tessaro-https-*"}, QDir::Dirs | QDir::Hidden).value(0);
    write_file(office(work + "/tessaro-https.crt"), pair.certificate);
    write_file(office(work + "/tessaro-https.key"), pair.key);
  };
  LauncherCore core(office("launcher"), platform_, view_);
  core.FormCreate();
  ASSERT_EQ(platform_.ran.size(), 1);
  EXPECT_TRUE(openssl_config.contains("IP:127.0.0.1,IP:::1,IP:192.168.1.20,IP:2001:db8::20,IP:10.1.2.3\n"))
      << openssl_config.toStdString();
  EXPECT_EQ(platform_.started.size(), 1);
}

TEST_F(LauncherCoreTest, StopThatNeededTheHardWay) {
  make_server();
  write_settings("ListenAddress=127.0.0.1\n");
  // Processes that outlive even SIGKILL: the only outcome of stop() for which FormClose() sets a
  // status other than 0. The server object is given up all the same, so a later close does not
  // stop it again.
  platform_.server.outcome = StopOutcome::kStillThere;
  LauncherCore core(office("launcher"), platform_, view_);
  core.FormCreate();
  core.FormClose();
  EXPECT_EQ(platform_.server.stops, 1);
  EXPECT_EQ(core.exit_status(), kExitServerFailed);
}

TEST_F(LauncherCoreTest, SettingsErrorsStopTheStartUp) {
  make_server();
  write_file(settings(), "\xEF\xBB\xBF[Tessaro]\r\nSERVERPORT=18540 ; Kommentar\r\nListenAddress=localhost\r\n");
  LauncherCore core(office("launcher"), platform_, view_);
  core.FormCreate();
  // Both errors arrive in one show_error() call, joined by line breaks, so the user can correct
  // them in one go.
  ASSERT_EQ(view_.events.size(), 2);
  EXPECT_EQ(view_.events[1], QString("failed 78"));
  EXPECT_EQ(view_.events[0], "error Die Einstellungen enthalten Fehler; der Webserver wird nicht gestartet.\n" +
                                 settings() + ":2: SERVERPORT=18540 ; Kommentar is not a port number (1 to 65535)\n" +
                                 settings() +
                                 ":3: ListenAddress=localhost is not an IP address (such as 127.0.0.1, "
                                 "or 0.0.0.0 or * for all addresses)");
  EXPECT_TRUE(platform_.started.isEmpty());
  EXPECT_FALSE(core.timer().isActive());
  EXPECT_FALSE(QFile::exists(office("brisel/conf/httpd.conf")));
}

TEST_F(LauncherCoreTest, SettingsWarningsAreShownAndTheStartGoesOn) {
  make_server();
  write_settings("SERVERPORT=8080\nserverport=9090\n");
  LauncherCore core(office("launcher"), platform_, view_);
  core.FormCreate();
  EXPECT_EQ(core.state().ServerPort, 8080);
  // Only the first event is checked, because the hint about the unset ListenAddress follows later
  // in the same start.
  EXPECT_EQ(view_.events.value(0), "warning Hinweis zu den Einstellungen: " + settings() +
                                       ":4: SERVERPORT is given again; the value of line 3 counts");
  EXPECT_EQ(platform_.started.size(), 1);
}

struct PortCase {
  // Shown in the trace and also read by the test: a name that contains "refused" makes it expect
  // the message about the allowed range.
  const char* name;
  std::optional<QString> answer;  // nullopt: cancelled
  const char* settings_before;    // nullptr: no settings file
  int port_after;
  // Whether the user is told that the change takes effect at the next start, which happens exactly
  // when the port was accepted.
  bool message;
  const char* settings_after;  // nullptr: no file
};

// Text that is no number ends the command silently, while a number outside 1 to 65535 gets the
// range message; in both cases the port and the file stay as they were. A cancel returns the
// preset 80, which passes as an answer and is stored. A file without the launcher's section is
// left unchanged.
const PortCase kPortCases[] = {
    {"number", "9090", "[Tessaro]\nSERVERPORT=8080\n", 9090, true, "[Tessaro]\nSERVERPORT=9090\n"},
    {"letters", "neun", "[Tessaro]\nSERVERPORT=8080\n", 8080, false, "[Tessaro]\nSERVERPORT=8080\n"},
    {"cancelled: same port written again", std::nullopt, "[Tessaro]\nDATEN=/d/\n", 80, true,
     "[Tessaro]\nDATEN=/d/\nSERVERPORT=80\n"},
    {"zero: refused", "0", "[Tessaro]\nSERVERPORT=8080\n", 8080, false, "[Tessaro]\nSERVERPORT=8080\n"},
    {"above 65535: refused", "70000", "[Tessaro]\nSERVERPORT=8080\n", 8080, false, "[Tessaro]\nSERVERPORT=8080\n"},
    {"negative: refused", "-1", "[Tessaro]\nSERVERPORT=8080\n", 8080, false, "[Tessaro]\nSERVERPORT=8080\n"},
    {"no settings file: in memory only", "9090", nullptr, 9090, true, nullptr},
    {"no section: in memory only", "9090", "[Other]\nX=1\n", 9090, true, "[Other]\nX=1\n"},
};

TEST_F(LauncherCoreTest, PortCommand) {
  make_server();
  for (const PortCase& c : kPortCases) {
    SCOPED_TRACE(c.name);
    // Removes the file of the case before, so that a case with nullptr really begins without one.
    QFile::remove(settings());
    if (c.settings_before) write_file(settings(), c.settings_before);
    QDir::setCurrent(office());
    FakePlatform platform;
    FakeView view;
    view.answer = c.answer;
    LauncherCore core(office("launcher"), platform, view);
    // The port is taken from the settings early in FormCreate(), before the server folder and the
    // data folder are looked at, so the command can be tested whether or not this start gets as
    // far as a server.
    core.FormCreate();
    view.events.clear();
    const int before = core.state().ServerPort;

    core.Portndern1Click();
    // The box is preset with the port held in memory, which is 80 where the settings name none.
    EXPECT_EQ(view.events.value(0), QString("ask Port-Nummer: Geben Sie die Port-Nummer ein [%1]").arg(before));
    EXPECT_EQ(core.state().ServerPort, c.port_after);
    EXPECT_EQ(view.events.contains("message Änderung der Port-Nr. wird mit dem nächsten Start wirksam"), c.message);
    EXPECT_EQ(view.events.contains("message " + kPortRangeMessage), QString(c.name).contains("refused"));
    if (c.settings_after) {
      EXPECT_EQ(read_file(settings()), QByteArray(c.settings_after));
    } else {
      EXPECT_FALSE(QFile::exists(settings()));
    }
  }
}

// test_page_url() is put together anew at each click from state_.ServerPort, which the port
// command changes at once; hence 8080 in the first address and 9191 in the second.
TEST_F(LauncherCoreTest, TestCommandUsesTheNewPortAtOnce) {
  make_server();
  write_settings("SERVERPORT=8080\nListenAddress=10.1.2.3\n");
  LauncherCore core(office("launcher"), platform_, view_);
  core.FormCreate();
  core.Starten1Click();
  view_.answer = "9191";
  core.Portndern1Click();
  core.Starten1Click();
  EXPECT_EQ(platform_.opened, (QStringList{"http://10.1.2.3:8080/index.htm", "http://10.1.2.3:9191/index.htm"}));
}

}  // namespace
}  // namespace launcher
