#include "utils/shell_log.h"

#include <QDebug>

namespace app {

void ShellLog::write(LogKind kind, const QString& text, const QString& context) const {
  if (sink_) {
    sink_(kind, context, text);
    return;
  }
  const QString line = context.isEmpty() ? text : "[" + context + "] " + text;
  switch (kind) {
    case LogKind::Warning: qWarning().noquote() << line; break;
    case LogKind::Error: qCritical().noquote() << line; break;
    default: qDebug().noquote() << line; break;
  }
}

}  // namespace app
