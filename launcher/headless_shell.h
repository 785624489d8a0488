#pragma once
// The launcher without a tray (--no-tray, or no tray host on the display): the same start-up,
// and what the window and tray would show is printed on standard output.
#include "launcher/launcher_core.h"

namespace launcher {

class HeadlessShell final : public LauncherView {
 public:
  HeadlessShell(const QString& program_path, LauncherPlatform& platform);

  LauncherCore& core() { return core_; }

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

 private:
  LauncherCore core_;
};

}  // namespace launcher
