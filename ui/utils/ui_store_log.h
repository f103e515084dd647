#pragma once
// The log path of the worker, the store holders and the watch history: each
// line joins the shared services' log (utils/service_log, tag "App"), which
// the app routes into the UI logger, so these lines carry its prefix and
// toasts. Tests install a sink to read them instead. Thread-safe: the worker
// thread logs too.
#include <functional>

#include <QString>

#include "zenthra/vyk_log_level.h"

namespace app {

using StoreLogSink = std::function<void(zenthra::VykLogLevel level, const QString& line)>;

void storeLog(zenthra::VykLogLevel level, const QString& line);
// Replaces the sink (null: the default); returns the previous one.
StoreLogSink setStoreLogSink(StoreLogSink sink);

}  // namespace app
