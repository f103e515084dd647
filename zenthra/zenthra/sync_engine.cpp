#include "zenthra/sync_engine.h"

#include <exception>

#include <QFileInfo>

#include "zenthra/content_store.h"
#include "zenthra/epg_store.h"
#include "zenthra/http_client.h"
#include "zenthra/settings_store.h"
#include "zenthra/zenthra.h"
#include "zenthra/zenthra_exception.h"

namespace zenthra {
namespace {

struct ProcessEngine {
  std::shared_ptr<HttpCache> cache;  // kept with the engine for the process
  std::shared_ptr<SyncEngine> engine;
};

ProcessEngine& processEngine() {
  static ProcessEngine* shared = new ProcessEngine();  // outlives every window, by intent
  return *shared;
}

}  // namespace

SyncEngine::SyncEngine(const ContentStore& content, const EpgStore& epg, const HttpCache& cache,
                       const SettingsStore& settings) {
  Zenthra::ensureInitialized();
  handle_ = Zenthra::bindings()->catalog_sync_create(content.handle(), epg.handle(), cache.handle(),
                                                     settings.handle());
  if (!handle_) throw ZenthraException(QStringLiteral("Failed to create SyncEngine"));
}

std::shared_ptr<SyncEngine> NativeSyncEngine::open(const ContentStore* content, const EpgStore* epg,
                                                   const SettingsStore* settings, const QString& contentDbPath) {
  ProcessEngine& shared = processEngine();
  if (shared.engine) return shared.engine;
  if (!content || content->isClosed() || !epg || epg->isClosed()) return nullptr;
  if (!settings || settings->isClosed()) return nullptr;
  try {
    if (contentDbPath.isEmpty()) throw StateError(QStringLiteral("the content database has no path"));
    const QString folder = QFileInfo(contentDbPath).absolutePath();
    if (!shared.cache) {
      shared.cache = std::make_shared<HttpCache>(folder + QStringLiteral("/http_cache.db"),
                                                 folder + QStringLiteral("/http_cache"));
    }
    shared.engine = std::make_shared<SyncEngine>(*content, *epg, *shared.cache, *settings);
    return shared.engine;
  } catch (const std::exception& error) {
    Zenthra::logMessage(VykLogLevel::info, QStringLiteral("App"),
                        QStringLiteral("[NativeSyncEngine] Failed to open: ") + QString::fromUtf8(error.what()));
    return nullptr;
  }
}

}  // namespace zenthra
