/*
 * Decides the mode by the first argument, then checks how many arguments that mode allows. The
 * result is either a mode with what it needs or, through usage_error, a text for the user.
 */
#include "launcher/command_line.h"

namespace launcher {
namespace {

CommandLine usage_error(const QString& problem) { return {CommandLine::Mode::kUsageError, {}, problem}; }

}  // namespace

CommandLine parse_command_line(const QStringList& arguments) {
  // The member defaults make this kWindow; returning here also keeps first() off an empty list,
  // where it may not be called.
  if (arguments.isEmpty()) return {};
  const QString& first = arguments.first();
  if (first == QLatin1StringView("--help") || first == QLatin1StringView("-h")) {
    if (arguments.size() > 1) return usage_error(QStringLiteral("zu viele Angaben nach %1").arg(first));
    return {CommandLine::Mode::kHelp, {}, {}};
  }
  if (first == QLatin1StringView("--no-tray")) {
    if (arguments.size() > 1) return usage_error(QStringLiteral("unbekannte Angabe „%1“").arg(arguments[1]));
    return {CommandLine::Mode::kNoTray, {}, {}};
  }
  if (first == QLatin1StringView("--print-setting")) {
    // An empty name counts as missing, so kPrintSetting comes with a setting that is not empty.
    if (arguments.size() < 2 || arguments[1].isEmpty()) {
      return usage_error(QStringLiteral("--print-setting ohne den Namen eines Werts"));
    }
    if (arguments.size() > 2) return usage_error(QStringLiteral("unbekannte Angabe „%1“").arg(arguments[2]));
    return {CommandLine::Mode::kPrintSetting, arguments[1], {}};
  }
  return usage_error(QStringLiteral("unbekannte Option „%1“").arg(first));
}

}  // namespace launcher
