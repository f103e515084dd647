#pragma once
// The log lines of the shared services and utilities, credentials in URLs
// masked first. Each line has a level and a context tag ("App" when none).
//
// Where they go: to the sink when one is installed (the app installs its
// log, which stamps the time, forwards to the core's log and raises the
// error toast), otherwise to the console through Qt's message handler. An
// observer (tests) sees every line as well. Both are process-wide because
// the lines carry no window of their own. Any thread; sink and observer are
// called on the logging thread and must not log through these functions.

#include <functional>

#include <QString>

namespace app {

enum class ServiceLogLevel { Debug, Info, Warning, Error };

void logDebug(const QString& message, const QString& tag = "App");
void logInfo(const QString& message, const QString& tag = "App");
void logWarning(const QString& message, const QString& tag = "App");
void logError(const QString& message, const QString& tag = "App");

using ServiceLogObserver = std::function<void(ServiceLogLevel level, const QString& message, const QString& tag)>;
// Replaces the sink (an empty one restores the console); returns the previous one.
ServiceLogObserver setServiceLogSink(ServiceLogObserver sink);
// Replaces the observer (an empty one removes it); returns the previous one.
ServiceLogObserver setServiceLogObserver(ServiceLogObserver observer);

}  // namespace app
