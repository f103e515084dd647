#include "utils/error_handler.h"

#include <mutex>

#include <QCoreApplication>
#include <QMetaObject>
#include <QRegularExpression>
#include <QThread>

namespace app {
namespace {

std::mutex presenterMutex;
ErrorHandler::ToastPresenter& presenter() {
  static ErrorHandler::ToastPresenter p;
  return p;
}

bool onGuiThread() {
  return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

void presentOnGui(const QString& text) {
  ErrorHandler::ToastPresenter current;
  {
    std::lock_guard lock(presenterMutex);
    current = presenter();
  }
  if (!current) {
    writeLoggerConsole(zenthra::VykLogLevel::info, QStringLiteral("TOAST"), text);
    return;
  }
  try {
    current(text);
  } catch (...) {
    writeLoggerConsole(zenthra::VykLogLevel::info, QStringLiteral("TOAST"), text);
  }
}

// What a log line puts before its message is for the log's reader, not the
// user: its elapsed-time stamp ("[+27.345s] "), the start-up step's counter
// and times ("STARTUP: 3 - (T+120ms, D+4ms) - "), and the context that names
// where it came from, a bracketed tag ("[CatalogEpg] ") or a class name
// ("GuideState: "). Only a leading run of them goes; text further on stays.
QString withoutLogLinePrefixes(const QString& text) {
  static const QRegularExpression prefix(QStringLiteral(
      "^(?:\\[\\+\\d+\\.\\d+s\\] |STARTUP: \\d+ - \\(T\\+\\d+ms, D\\+\\d+ms\\) - |\\[[A-Za-z_]+\\] |"
      "[A-Z][a-z0-9]+(?:[A-Z][A-Za-z0-9]*)+: )+"));
  QString stripped = text;
  stripped.remove(prefix);
  return stripped;
}

}  // namespace

void ErrorHandler::setToastPresenter(ToastPresenter p) {
  std::lock_guard lock(presenterMutex);
  presenter() = std::move(p);
}

void ErrorHandler::showLongToast(const QString& text) {
  if (onGuiThread() || !QCoreApplication::instance()) {
    presentOnGui(text);
    return;
  }
  QMetaObject::invokeMethod(QCoreApplication::instance(), [text] { presentOnGui(text); }, Qt::QueuedConnection);
}

void ErrorHandler::handleError(const QString& message, const QString& context) {
  writeLoggerConsole(zenthra::VykLogLevel::error, context, message);
  showLongToast(formatErrorMessage(message));
}

QString ErrorHandler::formatErrorMessage(const QString& text) {
  // The binding's and the app's error type names, as their texts carry them.
  // They are looked for before the generic prefixes go, since removing
  // "Error: " would cut "FormatError: " down to "Format".
  if (text.contains(QStringLiteral("NetworkError")))
    return QStringLiteral("Network connection error - check your internet connection.");
  if (text.contains(QStringLiteral("FormatError"))) return QStringLiteral("Invalid data format received.");
  if (text.contains(QStringLiteral("TypeError"))) return QStringLiteral("Unexpected data format - please try again.");
  QString stripped = withoutLogLinePrefixes(text);
  // The binding's type name goes whole: "Exception: " alone would leave "Zenthra" before the text.
  stripped.remove(QStringLiteral("ZenthraException: "));
  stripped.remove(QStringLiteral("Exception: "));
  stripped.remove(QStringLiteral("Error: "));
  return stripped;
}

QString ErrorHandler::formatProviderError(const QString& text) {
  struct Rule {
    const char* needle;
    const char* answer;
  };
  static const Rule rules[] = {
      {"Invalid statusCode: 511", "Invalid username or password, authentication failed."},
      {"Invalid statusCode: 404", "Invalid URL - Not Found 404 error, check your URL."},
      {"Invalid statusCode: 403", "Access forbidden - check your credentials."},
      {"Invalid statusCode: 500", "Server error - try again later."},
      {"Connection refused", "Connection failed - check your network and URL."},
      {"Connection failed", "Connection failed - check your network and URL."},
      {"timeout", "Request timed out - check your connection."},
      {"Timeout", "Request timed out - check your connection."},
  };
  for (const Rule& rule : rules)
    if (text.contains(QLatin1String(rule.needle))) return QString::fromLatin1(rule.answer);
  return text;
}

void ErrorHandler::handleTestError(const QString& errorText) {
  writeLoggerConsole(zenthra::VykLogLevel::error, QString(), QStringLiteral("Error testing XStream: ") + errorText);
  showLongToast(QStringLiteral("Failed to test XStream: ") + formatProviderError(errorText));
}

}  // namespace app
