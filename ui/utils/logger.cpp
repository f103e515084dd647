#include "utils/logger.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include "frame/credential_mask.h"
#include "log/toolkit_log.h"
#include "utils/error_handler.h"
#include "zenthra/native_catalog_parser.h"

namespace app {
namespace {

using Steady = std::chrono::steady_clock;

struct LoggerState {
  std::once_flag started;
  Steady::time_point start;
  std::mutex consoleMutex;
  std::function<void(const QString&)> console;
  std::mutex observersMutex;
  std::map<std::uint64_t, LogObserver> observers;
  std::uint64_t nextObserver = 1;
  std::uint64_t testingObserver = 0;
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

void observe(zenthra::VykLogLevel level, const QString& tag, const QString& message, const QString& line) {
  LoggerState& s = state();
  std::map<std::uint64_t, LogObserver> observers;
  {
    std::lock_guard lock(s.observersMutex);
    observers = s.observers;
  }
  for (const auto& [id, observer] : observers) observer(level, tag, message, line);
}

bool coreAvailable() { return zenthra::NativeCatalogParser::instance().available(); }

void forward(zenthra::VykLogLevel level, const QString& tag, const QString& line) {
  try {
    zenthra::NativeCatalogParser::instance().logMessage(level, tag.isEmpty() ? QStringLiteral("App") : tag, line);
  } catch (...) {
  }
}

// Lines carry stream URLs, which hold panel credentials in their paths.
QString masked(const QString& message) {
  return QString::fromStdString(::catalog::log::mask_credentials(message.toStdString()));
}

// No message of a line (nor the toast of an error) is longer than this, as in
// the core's log: one huge name must not make a line of a megabyte.
constexpr qsizetype kMaxMessageChars = 2048;

QString capped(const QString& message) {
  if (message.size() <= kMaxMessageChars) return message;
  qsizetype kept = kMaxMessageChars;
  if (message[kept - 1].isHighSurrogate()) --kept;
  return message.left(kept) + QStringLiteral("... (%1 characters left out)").arg(message.size() - kept);
}

// `message` is already masked.
QString stampedLine(const QString& message) {
  return QStringLiteral("[") + formatLogDuration(loggerElapsed()) + QStringLiteral("] ") + message;
}

const char* levelName(zenthra::VykLogLevel level) {
  switch (level) {
    case zenthra::VykLogLevel::debug: return "DEBUG";
    case zenthra::VykLogLevel::info: return "INFO";
    case zenthra::VykLogLevel::warn: return "WARN";
    case zenthra::VykLogLevel::error: break;
  }
  return "ERROR";
}

// The toolkit's lines are the UI's from the moment the library is loaded, so
// they reach the core's log (or the console) as every UI line does.
[[maybe_unused]] const bool kToolkitLinesRouted = [] {
  toolkit::setLogWriter([](toolkit::LogLevel level, std::string_view tag, std::string_view message) {
    const auto lineLevel = static_cast<zenthra::VykLogLevel>(level);
    QString text = QString::fromUtf8(message.data(), qsizetype(message.size()));
    QString lineTag = QString::fromUtf8(tag.data(), qsizetype(tag.size()));
    // The toolkit logs from its own threads too (the game-pad reader); the
    // log's observers (the diagnostics page, a test's watcher) live on the
    // GUI thread and may be gone by the time another thread calls them.
    QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() != application->thread()) {
      QMetaObject::invokeMethod(
          application, [lineLevel, text, lineTag] { logAt(lineLevel, text, lineTag); }, Qt::QueuedConnection);
      return;
    }
    logAt(lineLevel, text, lineTag);
  });
  return true;
}();

}  // namespace

std::chrono::milliseconds loggerElapsed() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - startTime());
}

QString formatLogDuration(std::chrono::milliseconds duration) {
  const long long ms = duration.count() < 0 ? 0 : duration.count();
  return QStringLiteral("+%1.%2s").arg(ms / 1000).arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

std::uint64_t addLogObserver(LogObserver observer) {
  LoggerState& s = state();
  std::lock_guard lock(s.observersMutex);
  const std::uint64_t id = s.nextObserver++;
  s.observers.emplace(id, std::move(observer));
  return id;
}

void removeLogObserver(std::uint64_t id) {
  LoggerState& s = state();
  std::lock_guard lock(s.observersMutex);
  s.observers.erase(id);
}

void setLoggerConsoleForTesting(std::function<void(const QString&)> console) {
  LoggerState& s = state();
  std::lock_guard lock(s.consoleMutex);
  s.console = std::move(console);
}

void setLoggerObserverForTesting(std::function<void(char, const QString&, const QString&)> observer) {
  LoggerState& s = state();
  std::uint64_t previous = 0;
  {
    std::lock_guard lock(s.observersMutex);
    previous = std::exchange(s.testingObserver, 0);
  }
  if (previous) removeLogObserver(previous);
  if (!observer) return;
  const std::uint64_t id = addLogObserver(
      [observer = std::move(observer)](zenthra::VykLogLevel level, const QString& tag, const QString&,
                                       const QString& line) { observer(levelName(level)[0], tag, line); });
  std::lock_guard lock(s.observersMutex);
  s.testingObserver = id;
}

void logAt(zenthra::VykLogLevel level, const QString& message, const QString& tag) {
  try {
    const QString text = capped(masked(message));
    const QString line = stampedLine(text);
    observe(level, tag, text, line);
    if (level == zenthra::VykLogLevel::error) {
      ErrorHandler::handleError(line, tag);
    } else if (!coreAvailable()) {
      writeLoggerConsole(level, tag, line);
    }
    forward(level, tag, line);
  } catch (...) {
  }
}

void logI(const QString& message, const QString& tag) { logAt(zenthra::VykLogLevel::info, message, tag); }
void logD(const QString& message, const QString& tag) { logAt(zenthra::VykLogLevel::debug, message, tag); }
void logW(const QString& message, const QString& tag) { logAt(zenthra::VykLogLevel::warn, message, tag); }
void logE(const QString& message, const QString& tag) { logAt(zenthra::VykLogLevel::error, message, tag); }

void logVLC(const QString& message) { logD(message, QStringLiteral("VLC")); }
void logNav(const QString& message) { logD(message, QStringLiteral("NAV")); }
void logFocus(const QString& message) { logD(message, QStringLiteral("FOCUS")); }
void logSave(const QString& message) { logI(message, QStringLiteral("SAVE")); }
void logNet(const QString& message) { logD(message, QStringLiteral("NET")); }

void logErrorReport(const QString& message) {
  try {
    forward(zenthra::VykLogLevel::error, QString(), capped(masked(message)));
  } catch (...) {
  }
}

// The error handler prints through the same console writer. A console line
// is the one the core's sink writes for a forwarded line (the tag, or "App").
void writeLoggerConsole(zenthra::VykLogLevel level, const QString& tag, const QString& text) {
  writeConsole(QStringLiteral("[") + QLatin1String(levelName(level)) + QStringLiteral("][") +
               (tag.isEmpty() ? QStringLiteral("App") : tag) + QStringLiteral("] ") + text);
}

}  // namespace app
