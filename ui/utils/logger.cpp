#include "utils/logger.h"

#include <cstdio>
#include <mutex>

#include "frame/credential_mask.h"
#include "utils/error_handler.h"
#include "zenthra/native_catalog_parser.h"
#include "zenthra/vyk_log_level.h"

namespace app {
namespace {

using Steady = std::chrono::steady_clock;

struct LoggerState {
  std::once_flag started;
  Steady::time_point start;
  std::mutex consoleMutex;
  std::function<void(const QString&)> console;
  std::function<void(char, const QString&, const QString&)> observer;
};

LoggerState& state() {
  static LoggerState s;
  return s;
}

Steady::time_point startTime() {
  LoggerState& s = state();
  std::call_once(s.started, [&s] { s.start = Steady::now(); });
  return s.start;
}

void writeConsole(const QString& line) {
  LoggerState& s = state();
  std::lock_guard lock(s.consoleMutex);
  if (s.console) {
    s.console(line);
    return;
  }
  const QByteArray bytes = line.toUtf8();
  std::fprintf(stderr, "%s\n", bytes.constData());
}

void observe(char level, const QString& context, const QString& line) {
  LoggerState& s = state();
  std::function<void(char, const QString&, const QString&)> observer;
  {
    std::lock_guard lock(s.consoleMutex);
    observer = s.observer;
  }
  if (observer) observer(level, context, line);
}

bool coreAvailable() { return zenthra::NativeCatalogParser::instance().available(); }

void forward(zenthra::VykLogLevel level, const QString& context, const QString& line) {
  try {
    zenthra::NativeCatalogParser::instance().logMessage(level, context.isEmpty() ? QStringLiteral("App") : context,
                                                         line);
  } catch (...) {
  }
}

// Masked before it goes anywhere: the console and the error toast show the
// line as well as the core's log, and a URL may carry a panel's password.
QString stampedLine(const QString& message) {
  const QString masked = QString::fromStdString(catalog::log::mask_credentials(message.toStdString()));
  return QStringLiteral("[") + formatLogDuration(loggerElapsed()) + QStringLiteral("] ") + masked;
}

void logAt(zenthra::VykLogLevel level, const char* levelPrefix, const QString& message, const QString& context) {
  try {
    const QString line = stampedLine(message);
    observe(levelPrefix[1], context, line);
    if (!coreAvailable()) {
      writeConsole((context.isEmpty() ? QString::fromLatin1(levelPrefix) : QStringLiteral("[") + context +
                                                                               QStringLiteral("] ")) +
                   line);
    }
    forward(level, context, line);
  } catch (...) {
  }
}

}  // namespace

std::chrono::milliseconds loggerElapsed() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - startTime());
}

QString formatLogDuration(std::chrono::milliseconds duration) {
  const long long ms = duration.count() < 0 ? 0 : duration.count();
  return QStringLiteral("+%1.%2s").arg(ms / 1000).arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

void setLoggerConsoleForTesting(std::function<void(const QString&)> console) {
  LoggerState& s = state();
  std::lock_guard lock(s.consoleMutex);
  s.console = std::move(console);
}

void setLoggerObserverForTesting(std::function<void(char, const QString&, const QString&)> observer) {
  LoggerState& s = state();
  std::lock_guard lock(s.consoleMutex);
  s.observer = std::move(observer);
}

void logI(const QString& message, const QString& context) {
  logAt(zenthra::VykLogLevel::info, "[INFO] ", message, context);
}
void logD(const QString& message, const QString& context) {
  logAt(zenthra::VykLogLevel::debug, "[DEBUG] ", message, context);
}
void logW(const QString& message, const QString& context) {
  logAt(zenthra::VykLogLevel::warn, "[WARN] ", message, context);
}

void logE(const QString& message, const QString& context) {
  try {
    const QString line = stampedLine(message);
    observe('E', context, line);
    ErrorHandler::handleError(line, context);
    forward(zenthra::VykLogLevel::error, context, line);
  } catch (...) {
  }
}

void logVLC(const QString& message) { logD(message, QStringLiteral("VLC")); }
void logNav(const QString& message) { logD(message, QStringLiteral("NAV")); }
void logFocus(const QString& message) { logD(message, QStringLiteral("FOCUS")); }
void logSave(const QString& message) { logI(message, QStringLiteral("SAVE")); }
void logNet(const QString& message) { logD(message, QStringLiteral("NET")); }

// The error call prints through the same console writer.
void writeLoggerConsole(const QString& line) { writeConsole(line); }

}  // namespace app
