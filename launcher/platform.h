#pragma once
// What the launcher asks of the system: start a program without waiting for it, open a URL in
// the default browser, the host's address. Tests replace it with a recording fake.
#include <QString>
#include <QStringList>

namespace launcher {

class LauncherPlatform {
 public:
  virtual ~LauncherPlatform() = default;
  // Starts the program detached (own session, no window); the result is ignored by the callers.
  virtual bool start_program(const QString& program, const QStringList& arguments) = 0;
  // Opens the URL with xdg-open; silently nothing when xdg-open is missing.
  virtual void open_url(const QString& url) = 0;
  virtual QString local_ip_address() = 0;
};

class SystemPlatform final : public LauncherPlatform {
 public:
  bool start_program(const QString& program, const QStringList& arguments) override;
  void open_url(const QString& url) override;
  QString local_ip_address() override;
};

}  // namespace launcher
