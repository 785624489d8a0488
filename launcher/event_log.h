#pragma once
// One line per visible event on standard output ("Symbol: ...", "Titel: ..."): what the headless
// shell shows instead of a tray, and what the process tests read in either shell.
#include <QString>

#include <cstdio>

namespace launcher {

inline void log_event(const QString& line) {
  std::fputs((line + u'\n').toUtf8().constData(), stdout);
  std::fflush(stdout);
}

}  // namespace launcher
