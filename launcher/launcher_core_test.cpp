#include "launcher/launcher_core.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "launcher/test_support.h"

namespace launcher {
namespace {

using testing::read_file;
using testing::ScopedCurrentFolder;
using testing::ScopedEnvironment;
using testing::write_file;

// Timers need an application object.
void ensure_application() {
  static int argc = 1;
  static char name[] = "launcher_core_test";
  static char* argv[] = {name, nullptr};
  // Kept to the end of the process: destroyed among the exit handlers it would outlive Qt.
  static const auto* app = new QCoreApplication(argc, argv);
  (void)app;
}

struct FakePlatform final : LauncherPlatform {
  QStringList started;  // "program arg arg"
  QStringList opened;
  QString address = "10.1.2.3";

  bool start_program(const QString& program, const QStringList& arguments) override {
    started << QStringList{program, arguments.join(u' ')}.join(u' ').trimmed();
    return true;
  }
  void open_url(const QString& url) override { opened << url; }
  QString local_ip_address() override { return address; }
};

struct FakeView final : LauncherView {
  QStringList events;
  std::optional<QString> answer;  // nullopt: cancelled

  void TaskBarAddIcon(const QString& tip) override { events << "add icon \"" + tip + "\""; }
  void TaskBarRemoveIcon() override { events << "remove icon"; }
  void set_application_title(const QString& title) override { events << "title " + title; }
  void set_caption(const QString& caption) override { events << "caption " + caption; }
  void enable_close_button() override { events << "enable button"; }
  void hide_window() override { events << "hide"; }
  void show_error(const QString& message) override { events << "error " + message; }
  QString input_box(const QString& caption, const QString& prompt, const QString& preset) override {
    events << "ask " + caption + ": " + prompt + " [" + preset + "]";
    return answer.value_or(preset);
  }
  void show_message(const QString& message) override { events << "message " + message; }
};

constexpr char kTemplate[] =
    "ServerRoot \"/brisel\"\nListen 192.168.178.21:80\nSetEnv TESSARO_CONFIG \"@TESSARO_CONFIG@\"\n";

// An office folder with the launcher beside the server folder "brisel"; the current folder is
// the office folder, the settings file is office/Tessaro.conf.
class LauncherCoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ensure_application(); }

  QString office(const QString& name = {}) const {
    return name.isEmpty() ? folder_.path() : folder_.filePath(name);
  }
  QString settings() const { return office("Tessaro.conf"); }
  void make_server(const QString& server = "brisel", bool with_program = true) {
    write_file(office(server + "/conf/httpd.def"), kTemplate);
    write_file(office(server + "/itessaro"), "#!/bin/sh\n");
    if (with_program) write_file(office(server + "/apache"), "#!/bin/sh\n");
  }

  QTemporaryDir folder_;
  ScopedCurrentFolder current_{folder_.path()};
  ScopedEnvironment config_{"TESSARO_CONFIG", office("Tessaro.conf")};
  FakePlatform platform_;
  FakeView view_;
};

TEST_F(LauncherCoreTest, StartBesideTheServerFolder) {
  make_server();
  write_file(settings(), "[Tessaro]\nSERVERPORT=8080\n");
  LauncherCore core(office("launcher"), platform_, view_);
  core.FormCreate();

  EXPECT_EQ(core.state().ServerPort, 8080);
  EXPECT_EQ(core.state().ServerFolder, QString("brisel/"));
  EXPECT_EQ(QDir::currentPath(), office("brisel"));
  EXPECT_EQ(read_file(office("brisel/conf/httpd.conf")),
            ("ServerRoot \"" + office("brisel") + "\"\r\nListen 10.1.2.3:8080\r\n" +
             "SetEnv TESSARO_CONFIG \"" + settings() + "\"\r\n").toUtf8());
  EXPECT_EQ(platform_.started, QStringList{office("brisel/apache")});
  EXPECT_TRUE(core.timer().isActive());
  EXPECT_EQ(core.timer().interval(), 2000);
  EXPECT_EQ(view_.events, QStringList{"add icon \"\""});

  view_.events.clear();
  core.Timer1Timer();
  EXPECT_FALSE(core.timer().isActive());
  EXPECT_EQ(view_.events, (QStringList{"caption Tessaro & Belvan Server gestartet",
                                       "title Tessaro & Belvan Server gestartet", "enable button",
                                       "remove icon", "title Tessaro & Belvan Server",
                                       "add icon \"Tessaro Server\"", "hide"}));
  EXPECT_EQ(core.state().TrayTip, QString("Tessaro Server"));
  EXPECT_TRUE(QFileInfo(office("brisel/logs")).isDir());

  core.FormClose();
  core.FormClose();
  EXPECT_EQ(platform_.started.last(), office("brisel/apache") + " -k shutdown");
  EXPECT_EQ(platform_.started.size(), 2);
}

TEST_F(LauncherCoreTest, InsideTheServerFolderWithListenAddressAndNoPortSetting) {
  make_server("BriSel");
  write_file(settings(), "[Tessaro]\nListenAddress=127.0.0.1\n");
  QDir::setCurrent(office("BriSel"));
  LauncherCore core(office("BriSel/launcher"), platform_, view_);
  core.FormCreate();

  EXPECT_EQ(core.state().ServerPort, 80);
  EXPECT_EQ(core.state().ServerFolder, QString());
  EXPECT_TRUE(read_file(office("BriSel/conf/httpd.conf"))
                  .startsWith(("ServerRoot \"" + office("BriSel") + "\"\r\nListen 127.0.0.1:80\r\n").toUtf8()));
  EXPECT_EQ(platform_.started, QStringList{office("BriSel/apache")});
}

TEST_F(LauncherCoreTest, InstallerFirstThenConfigurationThenReport) {
  make_server("brisel", /*with_program=*/false);
  write_file(settings(), "[Tessaro]\nSERVERPORT=8080\n");
  LauncherCore core(office("launcher"), platform_, view_);
  core.FormCreate();

  EXPECT_EQ(platform_.started, QStringList{office("brisel/itessaro")});
  EXPECT_EQ(view_.events, (QStringList{"title Installiere Tessaro & Belvan Server", "add icon \"\""}));
  EXPECT_EQ(core.timer().interval(), 10000);
  EXPECT_FALSE(QFile::exists(office("brisel/conf/httpd.conf")));

  // The installation step: only the path, and that of the launcher's own folder.
  view_.events.clear();
  core.Timer1Timer();
  EXPECT_EQ(core.timer().interval(), 8000);
  EXPECT_TRUE(core.timer().isActive());
  EXPECT_EQ(read_file(office("brisel/conf/httpd.conf")),
            ("ServerRoot \"" + office() + "\"\r\nListen 192.168.178.21:80\r\n" +
             "SetEnv TESSARO_CONFIG \"@TESSARO_CONFIG@\"\r\n").toUtf8());
  EXPECT_EQ(platform_.started.last(), office("brisel/apache"));
  EXPECT_TRUE(view_.events.isEmpty());

  // The installer made the server program: reported started.
  write_file(office("brisel/apache"), "#!/bin/sh\n");
  core.Timer1Timer();
  EXPECT_FALSE(core.timer().isActive());
  EXPECT_TRUE(view_.events.contains("enable button"));
}

TEST_F(LauncherCoreTest, InstallerStepNeverReportsWithoutServerProgram) {
  make_server("brisel", /*with_program=*/false);
  LauncherCore core(office("launcher"), platform_, view_);
  core.FormCreate();
  core.Timer1Timer();
  view_.events.clear();
  core.Timer1Timer();
  EXPECT_FALSE(core.timer().isActive());
  EXPECT_TRUE(view_.events.isEmpty());
}

TEST_F(LauncherCoreTest, ForeignCurrentFolderTakesTheInstallerBranch) {
  make_server();
  QTemporaryDir elsewhere;
  QDir::setCurrent(elsewhere.path());
  LauncherCore core(office("launcher"), platform_, view_);
  core.FormCreate();
  EXPECT_EQ(core.state().ServerFolder, QString("brisel/"));
  EXPECT_EQ(QDir::currentPath(), elsewhere.path());
  EXPECT_EQ(platform_.started, QStringList{office("brisel/itessaro")});
}

TEST_F(LauncherCoreTest, MissingTemplateStopsTheStartUp) {
  write_file(office("brisel/apache"), "#!/bin/sh\n");
  LauncherCore core(office("launcher"), platform_, view_);
  core.FormCreate();
  ASSERT_EQ(view_.events.size(), 1);
  EXPECT_TRUE(view_.events[0].startsWith("error Datei \"" + office("brisel/conf/httpd.def") + "\""))
      << view_.events[0].toStdString();
  EXPECT_TRUE(platform_.started.isEmpty());
  EXPECT_FALSE(core.timer().isActive());

  core.FormClose();  // closing still stops the server
  EXPECT_EQ(platform_.started, QStringList{office("brisel/apache") + " -k shutdown"});
}

struct PortCase {
  const char* name;
  std::optional<QString> answer;  // nullopt: cancelled
  const char* settings_before;    // nullptr: no settings file
  int port_after;
  bool message;
  const char* settings_after;     // nullptr: no file
};

const PortCase kPortCases[] = {
    {"number", "9090", "[Tessaro]\nSERVERPORT=8080\n", 9090, true, "[Tessaro]\nSERVERPORT=9090\n"},
    {"letters", "neun", "[Tessaro]\nSERVERPORT=8080\n", 8080, false, "[Tessaro]\nSERVERPORT=8080\n"},
    {"cancelled: same port written again", std::nullopt, "[Tessaro]\nDATEN=/d/\n", 80, true,
     "[Tessaro]\nDATEN=/d/\nSERVERPORT=80\n"},
    {"zero", "0", "[Tessaro]\nSERVERPORT=8080\n", 0, true, "[Tessaro]\nSERVERPORT=0\n"},
    {"above 65535", "70000", "[Tessaro]\nSERVERPORT=8080\n", 70000, true, "[Tessaro]\nSERVERPORT=70000\n"},
    {"no settings file: in memory only", "9090", nullptr, 9090, true, nullptr},
    {"no section: in memory only", "9090", "[Other]\nX=1\n", 9090, true, "[Other]\nX=1\n"},
};

TEST_F(LauncherCoreTest, PortCommand) {
  make_server();
  for (const PortCase& c : kPortCases) {
    SCOPED_TRACE(c.name);
    QFile::remove(settings());
    if (c.settings_before) write_file(settings(), c.settings_before);
    QDir::setCurrent(office());
    FakePlatform platform;
    FakeView view;
    view.answer = c.answer;
    LauncherCore core(office("launcher"), platform, view);
    core.FormCreate();
    view.events.clear();
    const int before = core.state().ServerPort;

    core.Portndern1Click();
    EXPECT_EQ(view.events.value(0),
              QString("ask Port-Nummer: Geben Sie die Port-Nummer ein [%1]").arg(before));
    EXPECT_EQ(core.state().ServerPort, c.port_after);
    EXPECT_EQ(view.events.contains("message Änderung der Port-Nr. wird mit dem nächsten Start wirksam"),
              c.message);
    if (c.settings_after) {
      EXPECT_EQ(read_file(settings()), QByteArray(c.settings_after));
    } else {
      EXPECT_FALSE(QFile::exists(settings()));
    }
  }
}

TEST_F(LauncherCoreTest, TestCommandUsesTheListenAddressAndTheNewPort) {
  make_server();
  write_file(settings(), "[Tessaro]\nSERVERPORT=8080\n");
  LauncherCore core(office("launcher"), platform_, view_);
  core.FormCreate();
  core.Starten1Click();
  view_.answer = "9191";
  core.Portndern1Click();
  core.Starten1Click();
  EXPECT_EQ(platform_.opened, (QStringList{"http://10.1.2.3:8080/index.htm",
                                           "http://10.1.2.3:9191/index.htm"}));

  write_file(settings(), "[Tessaro]\nListenAddress=127.0.0.1\n");
  QDir::setCurrent(office());
  FakePlatform platform;
  platform.address = "";
  LauncherCore local(office("launcher"), platform, view_);
  local.FormCreate();
  local.Starten1Click();
  EXPECT_EQ(platform.opened, QStringList{"http://127.0.0.1:80/index.htm"});
}

TEST_F(LauncherCoreTest, LookupFailureLeavesTheHostEmpty) {
  make_server();
  platform_.address = "";
  LauncherCore core(office("launcher"), platform_, view_);
  core.FormCreate();
  core.Starten1Click();
  EXPECT_EQ(platform_.opened, QStringList{"http://:80/index.htm"});
}

}  // namespace
}  // namespace launcher
