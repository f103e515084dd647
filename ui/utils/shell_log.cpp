/*
 * Sends a shell line to the sink if one is set, otherwise to the logger function for its kind.
 */
#include "utils/shell_log.h"

#include "utils/logger.h"

namespace app {

void ShellLog::write(LogKind kind, const QString& text, const QString& context) const {
  if (sink_) {
    sink_(kind, context, text);
    return;
  }
  switch (kind) {
    case LogKind::Debug: logD(text, context); break;
    case LogKind::Info: logI(text, context); break;
    case LogKind::Warning: logW(text, context); break;
    case LogKind::Error: logE(text, context); break;
    // The last three kinds have no context parameter, so their tag reaches a sink but not the
    // logger.
    case LogKind::Nav: logNav(text); break;
    case LogKind::Focus: logFocus(text); break;
    case LogKind::Vlc: logVLC(text); break;
  }
}

}  // namespace app
