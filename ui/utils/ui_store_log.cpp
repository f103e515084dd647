#include "utils/ui_store_log.h"

#include <mutex>

#include "utils/service_log.h"

namespace app {
namespace {

std::mutex g_sink_mutex;
StoreLogSink g_sink;

// Without a test's sink, lines join the shared services' path, which masks
// credentials and reaches the UI log once the app has installed it.
void toServiceLog(zenthra::VykLogLevel level, const QString& line) {
  switch (level) {
    case zenthra::VykLogLevel::debug: logDebug(line); break;
    case zenthra::VykLogLevel::info: logInfo(line); break;
    case zenthra::VykLogLevel::warn: logWarning(line); break;
    case zenthra::VykLogLevel::error: logError(line); break;
  }
}

}  // namespace

void storeLog(zenthra::VykLogLevel level, const QString& line) {
  StoreLogSink sink;
  {
    std::lock_guard lock(g_sink_mutex);
    sink = g_sink;
  }
  if (sink) {
    sink(level, line);
  } else {
    toServiceLog(level, line);
  }
}

StoreLogSink setStoreLogSink(StoreLogSink sink) {
  std::lock_guard lock(g_sink_mutex);
  StoreLogSink previous = std::move(g_sink);
  g_sink = std::move(sink);
  return previous;
}

}  // namespace app
