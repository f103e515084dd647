#pragma once
// The UI code's one log path: every line of the UI (the shell, the screens,
// the shared services, the worker, the store holders, the watch history)
// is written here with its level and tag. Credentials in the line are masked
// first, once, so neither the console nor the core's log ever sees them.
//
// Every line carries the time since the logger's first use in the process
// ("[+S.mmms] message"), goes to the core's log with its level and tag (the
// tag, or "App" without one), and is printed on the console only while the
// core is not available. Error lines are also printed and shown to the user
// as a 5-second toast (ErrorHandler) whether or not the core is available.
//
// Contract: none of these functions throws. They may be called from any
// thread (the background worker logs too); a toast raised from another
// thread is posted to the GUI thread. Credentials are masked in the line
// before it reaches any output (console, toast, observers and the core).
// Observers are called on the logging thread and must not log.
#include <chrono>
#include <cstdint>
#include <functional>

#include <QString>

#include "zenthra/vyk_log_level.h"

namespace app {

void logAt(zenthra::VykLogLevel level, const QString& message, const QString& tag = {});
void logI(const QString& message, const QString& tag = {});
void logD(const QString& message, const QString& tag = {});
void logW(const QString& message, const QString& tag = {});
void logE(const QString& message, const QString& tag = {});
void logVLC(const QString& message);
void logNav(const QString& message);
void logFocus(const QString& message);
void logSave(const QString& message);
void logNet(const QString& message);
// An error report for the core's log alone ("App"): masked, not stamped,
// neither printed, toasted nor observed.
void logErrorReport(const QString& message);

// Time since the logger's first use; the first call fixes the start.
std::chrono::milliseconds loggerElapsed();
// "+<seconds>.<mmm>s": 65,432 ms are "+65.432s".
QString formatLogDuration(std::chrono::milliseconds duration);

// Test seams. An observer sees every line before it is written: its level,
// its tag (empty for none), the masked message and the stamped line.
using LogObserver = std::function<void(zenthra::VykLogLevel level, const QString& tag, const QString& message,
                                       const QString& line)>;
// Adds an observer; the id removes it again.
std::uint64_t addLogObserver(LogObserver observer);
void removeLogObserver(std::uint64_t id);
// Replaces the console writer (null restores stderr). Each call receives one
// finished console line.
void setLoggerConsoleForTesting(std::function<void(const QString&)> console);
// One observer slot of its own (level "I", "D", "W" or "E", the tag and the
// stamped line); null removes it.
void setLoggerObserverForTesting(std::function<void(char level, const QString& context, const QString& line)> observer);

}  // namespace app
