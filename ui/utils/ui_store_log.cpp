#include "utils/ui_store_log.h"

#include <cstdio>
#include <mutex>

#include "zenthra/zenthra.h"

namespace app {
namespace {

std::mutex g_sink_mutex;
StoreLogSink g_sink;

void defaultSink(zenthra::VykLogLevel level, const QString& line) {
  if (zenthra::Zenthra::isInitialized()) {
    try {
      zenthra::Zenthra::logMessage(level, QStringLiteral("App"), line);
      return;
    } catch (...) {
    }
  }
  std::fprintf(stderr, "%s\n", line.toUtf8().constData());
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
    defaultSink(level, line);
  }
}

StoreLogSink setStoreLogSink(StoreLogSink sink) {
  std::lock_guard lock(g_sink_mutex);
  StoreLogSink previous = std::move(g_sink);
  g_sink = std::move(sink);
  return previous;
}

}  // namespace app
