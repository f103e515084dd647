#pragma once
// The log path of the worker, the store holders and the watch history: each
// line goes to the core's log with its level (context "App") when the core is
// loaded, else to stderr. The start-up installs the UI logger as the sink, so
// these lines carry its prefix and toasts; tests install one to read them.
// Thread-safe: the worker thread logs too.
#include <functional>

#include <QString>

#include "zenthra/vyk_log_level.h"

namespace app {

using StoreLogSink = std::function<void(zenthra::VykLogLevel level, const QString& line)>;

void storeLog(zenthra::VykLogLevel level, const QString& line);
// Replaces the sink (null: the default); returns the previous one.
StoreLogSink setStoreLogSink(StoreLogSink sink);

}  // namespace app
