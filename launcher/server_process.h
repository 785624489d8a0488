#pragma once
// The web server as the launcher's child: started in a process group of its own (so that a stop
// reaches every process it made, and Ctrl-C in a terminal reaches only the launcher), with
// SIGTERM as its parent-death signal (a launcher killed outright still takes it down).
#include "launcher/platform.h"

namespace launcher {

std::unique_ptr<ServerProcess> start_child_server(const QString& program, const QStringList& arguments,
                                                  const QString& folder, QString& error);

// True while any process of the group `group` exists (zombies included).
bool process_group_alive(qint64 group);

}  // namespace launcher
