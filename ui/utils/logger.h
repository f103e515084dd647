#pragma once
// The UI code's one log path. Every line carries the time since the logger's
// first use in the process ("[+S.mmms] message"), goes to the core's log with
// its level and tag (the context, or "App" without one), and is printed on
// the console only while the core is not available. Error lines are also
// printed and shown to the user as a 5-second toast (ErrorHandler) whether or
// not the core is available.
//
// Contract: none of these functions throws. They may be called from any
// thread (the background worker logs too); a toast raised from another
// thread is posted to the GUI thread. The console and the core's sink are
// the only outputs; credentials are masked in the line before it reaches
// any of them (console, toast and core alike).
#include <chrono>
#include <functional>

#include <QString>

namespace app {

void logI(const QString& message, const QString& context = {});
void logD(const QString& message, const QString& context = {});
void logW(const QString& message, const QString& context = {});
void logE(const QString& message, const QString& context = {});
void logVLC(const QString& message);
void logNav(const QString& message);
void logFocus(const QString& message);
void logSave(const QString& message);
void logNet(const QString& message);

// Time since the logger's first use; the first call fixes the start.
std::chrono::milliseconds loggerElapsed();
// "+<seconds>.<mmm>s": 65,432 ms are "+65.432s".
QString formatLogDuration(std::chrono::milliseconds duration);

// Test seam: replaces the console writer (null restores stderr). Each call
// receives one finished console line.
void setLoggerConsoleForTesting(std::function<void(const QString&)> console);
// Test seam: sees every line (level "I", "D", "W" or "E", its context and
// the stamped line) before it is written; null removes it.
void setLoggerObserverForTesting(std::function<void(char level, const QString& context, const QString& line)> observer);

}  // namespace app
