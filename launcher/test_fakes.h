#pragma once
// A recording stand-in for the system: the web server (running until stopped, or until a test
// lets it end; with the pid 4242), helper programs, the port probe, the browser and the
// machine's addresses.
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>

#include "launcher/platform.h"

namespace launcher::testing {

// What the fake server did, kept by the platform so that it outlives the server object.
struct ServerRecord {
  bool running = true;
  QString output;
  int stops = 0;
  StopOutcome outcome = StopOutcome::kStopped;
  StopOutcome rest_outcome = StopOutcome::kStopped;  // of a stop after the server ended by itself
};

struct FakeServer final : ServerProcess {
  explicit FakeServer(ServerRecord& record) : record(record) {}
  bool running() override { return record.running; }
  qint64 pid() const override { return 4242; }
  QString take_output() override { return std::exchange(record.output, QString()); }
  StopOutcome stop(std::chrono::milliseconds) override {
    if (!record.running) return record.rest_outcome;
    ++record.stops;
    record.running = false;
    return record.outcome;
  }
  ServerRecord& record;
};

struct FakePlatform final : LauncherPlatform {
  QStringList started;  // "program arg arg @ folder"
  QStringList ran;
  QStringList opened;
  QStringList asked;  // "address:port"
  QString address = "10.1.2.3";
  QStringList addresses{"192.168.1.20", "2001:db8::20"};
  bool answers = true;
  bool start_fails = false;
  ServerRecord server;
  ProgramRun run_result{true, 0, "itessaro: server folder is ready\n"};  // of every run_program
  std::function<void()> run_effect;  // what the program does (the installer makes files)

  std::unique_ptr<ServerProcess> start_server(const QString& program, const QStringList& arguments,
                                              const QString& folder, QString& error) override {
    started << QStringList{program, arguments.join(u' '), "@", folder}.join(u' ');
    if (start_fails) {
      error = "No such file or directory";
      return nullptr;
    }
    server.running = true;
    return std::make_unique<FakeServer>(server);
  }
  ProgramRun run_program(const QString& program, const QStringList& arguments, std::chrono::milliseconds) override {
    ran << QStringList{program, arguments.join(u' ')}.join(u' ').trimmed();
    if (run_effect) run_effect();
    return run_result;
  }
  bool server_answers(const QString& host, int port) override {
    asked << host + ":" + QString::number(port);
    return answers;
  }
  void open_url(const QString& url) override { opened << url; }
  QString local_ip_address() override { return address; }
  QStringList machine_addresses() override { return addresses; }
};

}  // namespace launcher::testing
