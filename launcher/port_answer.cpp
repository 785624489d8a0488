#include "launcher/port_answer.h"

namespace launcher {

std::optional<int> parse_port_answer(const QString& answer) {
  const QString text = answer.trimmed();
  if (text.isEmpty()) return std::nullopt;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const bool sign = i == 0 && (text[i] == u'-' || text[i] == u'+') && text.size() > 1;
    if (!sign && !(text[i] >= u'0' && text[i] <= u'9')) return std::nullopt;
  }
  bool ok = false;
  const int number = text.toInt(&ok, 10);
  if (!ok) return std::nullopt;
  return number;
}

}  // namespace launcher
