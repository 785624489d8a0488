/*
 * Runs the real window and LauncherCore against FakePlatform, with the server's files laid out in
 * a temporary folder. The tests call Timer1Timer themselves instead of waiting for the timer, and
 * write the pid file when the start is meant to succeed. They then check what the window shows and
 * what the fake server recorded.
 */
#include "launcher/tform1.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "launcher/test_fakes.h"
#include "launcher/test_support.h"

namespace launcher {
namespace {

// Widgets need the application object (the test runs with QT_QPA_PLATFORM=offscreen).
void ensure_application() {
  // QApplication keeps referring to argc and argv after its constructor, so they must live as long
  // as it does.
  static int argc = 1;
  static char name[] = "tform1_test";
  static char* argv[] = {name, nullptr};
  // Kept to the end of the process: destroyed among the exit handlers it would outlive Qt.
  static const auto* app = new QApplication(argc, argv);
  (void)app;
}

// Member order matters: the folder comes first because the members after it use its path.
// Destruction runs in reverse, so the environment and current folder are restored before the
// temporary folder is removed.
class TForm1Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_application();
    testing::write_file(folder_.filePath("brisel/apache"), "#!/bin/sh\n");
    testing::write_file(folder_.filePath("brisel/conf/httpd.def"), "Listen 192.168.178.21:80\n");
    testing::write_file(folder_.filePath("daten/Mitarb.db"), "employees");
    testing::write_file(folder_.filePath("Tessaro.conf"),
                        "[Tessaro]\nListenAddress=127.0.0.1\nDATEN=" + folder_.filePath("daten/").toUtf8() + "\n");
  }

  QTemporaryDir folder_;
  testing::ScopedCurrentFolder current_{folder_.path()};
  testing::ScopedEnvironment config_{"TESSARO_CONFIG", folder_.filePath("Tessaro.conf")};
  testing::FakePlatform platform_;
};

TEST_F(TForm1Test, WindowButtonAndMenu) {
  TForm1 form(folder_.filePath("launcher"), platform_);
  EXPECT_EQ(form.windowTitle(), QString("Starte Tessaro & Belvan Online-Server"));
  // Equal minimum and maximum sizes show that the window cannot be resized.
  EXPECT_EQ(form.minimumSize(), QSize(342, 39));
  EXPECT_EQ(form.maximumSize(), QSize(342, 39));
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(form.BitBtn1->text(), QString("Tessaro + Belvan Server beenden"));
  EXPECT_EQ(form.BitBtn1->geometry(), QRect(16, 8, 313, 25));
  EXPECT_FALSE(form.BitBtn1->isEnabled());

  QStringList items;
  for (const QAction* action : form.PopupMenu1->actions()) {
    items << (action->isSeparator() ? QString("-") : action->text());
  }
  EXPECT_EQ(items, (QStringList{"&Port ändern", "-", "&Testen", "Be&enden"}));
  EXPECT_EQ(form.TrayIcon->contextMenu(), form.PopupMenu1);
}

TEST_F(TForm1Test, StartedReportGoesToTheTrayAndDoubleClickRestores) {
  TForm1 form(folder_.filePath("launcher"), platform_);
  form.FormCreate();
  form.show();
  EXPECT_EQ(platform_.started.size(), 1);
  // The tip is still empty because the core has not yet called TaskBarAddIcon.
  EXPECT_EQ(form.TrayIcon->toolTip(), QString());

  form.core().Timer1Timer();
  EXPECT_FALSE(form.BitBtn1->isEnabled());  // no pid file of the server yet
  // 4242 is the pid FakeServer reports, so the file matches the process that was started.
  testing::write_file(folder_.filePath("brisel/run/httpd.pid"), "4242\n");
  form.core().Timer1Timer();
  EXPECT_EQ(form.windowTitle(), QString("Tessaro & Belvan Server gestartet"));
  EXPECT_TRUE(form.BitBtn1->isEnabled());
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.TrayIcon->toolTip(), QString("Tessaro Server"));
  EXPECT_EQ(form.application_title(), QString("Tessaro & Belvan Server"));

  // Trigger is a single click and must leave the window hidden; only the double click restores it.
  form.WMTASKBAREVENT(QSystemTrayIcon::Trigger);
  EXPECT_FALSE(form.isVisible());
  form.WMTASKBAREVENT(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.isMinimized());

  form.showMinimized();
  // changeEvent queues MyMinimize, so the window is withdrawn only once the pending events are
  // processed.
  QCoreApplication::processEvents();
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.TrayIcon->toolTip(), QString("Tessaro Server"));
}

// Without a tray host the window stays as the start shows it, with its button to end the server.
TEST_F(TForm1Test, WithoutATrayTheWindowStays) {
  TForm1 form(folder_.filePath("launcher"), platform_, TrayHost::kAbsent);
  form.FormCreate();
  form.show();
  testing::write_file(folder_.filePath("brisel/run/httpd.pid"), "4242\n");
  form.core().Timer1Timer();
  EXPECT_EQ(form.windowTitle(), QString("Tessaro & Belvan Server gestartet"));
  EXPECT_TRUE(form.BitBtn1->isEnabled());
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.TrayIcon->isVisible());

  form.showMinimized();
  QCoreApplication::processEvents();
  EXPECT_TRUE(form.isVisible());  // minimised as any window, not withdrawn into a tray nobody sees

  // The click runs through close(), closeEvent and FormClose to the core, which stops the server.
  form.BitBtn1->click();
  EXPECT_EQ(platform_.server.stops, 1);
}

TEST_F(TForm1Test, EndCommandStopsTheServer) {
  TForm1 form(folder_.filePath("launcher"), platform_);
  form.FormCreate();
  form.show();
  // Ends the launcher before any timer tick or pid file: a server still starting must be stopped
  // as well.
  form.Beenden1->trigger();
  EXPECT_FALSE(form.isVisible());
  // The fake counts only stops of a running server, so a later stop of the ended one would not
  // raise this number.
  EXPECT_EQ(platform_.server.stops, 1);
  EXPECT_FALSE(platform_.server.running);
}

}  // namespace
}  // namespace launcher
