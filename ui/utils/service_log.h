#pragma once
// The log lines of the shared services and utilities. They go to the
// process's console log (Qt's message handler, which the app's own log may
// take over) with the level and the context tag ("App" when none), with
// credentials in URLs masked first.
//
// An observer (tests, or the app's log once it runs) sees every line before
// it is printed; the observer is process-wide because the lines carry no
// window of their own. Any thread; the observer is called on the logging
// thread and must not log itself.

#include <functional>

#include <QString>

namespace app {

enum class ServiceLogLevel { Debug, Info, Warning, Error };

void logDebug(const QString& message, const QString& tag = "App");
void logInfo(const QString& message, const QString& tag = "App");
void logWarning(const QString& message, const QString& tag = "App");
void logError(const QString& message, const QString& tag = "App");

using ServiceLogObserver = std::function<void(ServiceLogLevel level, const QString& message, const QString& tag)>;
// Replaces the observer (an empty one removes it); returns the previous one.
ServiceLogObserver setServiceLogObserver(ServiceLogObserver observer);

}  // namespace app
