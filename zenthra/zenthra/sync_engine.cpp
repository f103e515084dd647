/*
 * Finds or builds the sync engine for a content database and keeps it for the life of the process.
 * Both open overloads go through openEngine, which looks up the database's absolute path in a
 * shared map. On a miss it opens an HTTP cache beside the database and creates the engine from
 * that cache and three open stores. Errors raised while building are logged and reach the caller
 * as a null pointer. httpCacheOf reads the same map, so it has an answer only after a successful
 * open.
 */
#include "zenthra/sync_engine.h"

#include <exception>
#include <map>

#include <QFileInfo>

#include "zenthra/content_store.h"
#include "zenthra/epg_store.h"
#include "zenthra/http_client.h"
#include "zenthra/settings_store.h"
#include "zenthra/zenthra.h"
#include "zenthra/zenthra_exception.h"

namespace zenthra {
namespace {

// One engine per content database. It keeps the stores it was made over
// (when given shared ones), so a window that closes cannot take them from
// under the engine another window still uses.
struct ProcessEngine {
  std::shared_ptr<HttpCache> cache;  // kept with the engine for the process
  std::shared_ptr<SyncEngine> engine;
  std::shared_ptr<const ContentStore> content;
  std::shared_ptr<const EpgStore> epg;
  std::shared_ptr<const SettingsStore> settings;
};

std::map<QString, ProcessEngine>& processEngines() {
  static auto* shared = new std::map<QString, ProcessEngine>();  // outlives every window, by intent
  return *shared;
}

// The returned pointer stays valid because std::map does not move its elements on insertion and
// nothing here erases one.
ProcessEngine* openEngine(const ContentStore* content, const EpgStore* epg, const SettingsStore* settings,
                          const QString& contentDbPath) {
  // Relative and absolute spellings of a path meet in one key; symbolic links are not resolved.
  const QString key = QFileInfo(contentDbPath).absoluteFilePath();
  auto& engines = processEngines();
  // The lookup comes before the store checks, so an existing engine is returned even when the
  // caller's stores are null or closed.
  if (auto found = engines.find(key); !contentDbPath.isEmpty() && found != engines.end()) return &found->second;
  if (!content || content->isClosed() || !epg || epg->isClosed()) return nullptr;
  if (!settings || settings->isClosed()) return nullptr;
  try {
    // Thrown inside the try so that an empty path is logged and answered with null like other
    // failures.
    if (contentDbPath.isEmpty()) throw StateError(QStringLiteral("the content database has no path"));
    const QString folder = QFileInfo(contentDbPath).absolutePath();
    ProcessEngine made;
    // For "/data/content.db" this opens "/data/http_cache.db" with the body folder
    // "/data/http_cache".
    made.cache = std::make_shared<HttpCache>(folder + QStringLiteral("/http_cache.db"),
                                             NativeSyncEngine::httpCacheBodyFolderOf(contentDbPath));
    made.engine = std::make_shared<SyncEngine>(*content, *epg, *made.cache, *settings);
    // Stored only once cache and engine both exist, so a failed attempt leaves no entry and the
    // next open starts afresh.
    return &(engines[key] = std::move(made));
  } catch (const std::exception& error) {
    Zenthra::logMessage(VykLogLevel::info, QStringLiteral("App"),
                        QStringLiteral("[NativeSyncEngine] Failed to open: ") + QString::fromUtf8(error.what()));
    return nullptr;
  }
}

}  // namespace

// Passes on raw handles and takes no share in their owners, so the cache and the stores have to
// outlive the engine.
SyncEngine::SyncEngine(const ContentStore& content, const EpgStore& epg, const HttpCache& cache,
                       const SettingsStore& settings) {
  Zenthra::ensureInitialized();
  handle_ = Zenthra::bindings()->catalog_sync_create(content.handle(), epg.handle(), cache.handle(),
                                                     settings.handle());
  if (!handle_) throw ZenthraException(QStringLiteral("Failed to create SyncEngine"));
}

std::shared_ptr<SyncEngine> NativeSyncEngine::open(const ContentStore* content, const EpgStore* epg,
                                                   const SettingsStore* settings, const QString& contentDbPath) {
  // Records no owners for the stores: the caller must keep them open while an engine made from
  // them is in use.
  ProcessEngine* shared = openEngine(content, epg, settings, contentDbPath);
  return shared ? shared->engine : nullptr;
}

std::shared_ptr<SyncEngine> NativeSyncEngine::open(std::shared_ptr<const ContentStore> content,
                                                   std::shared_ptr<const EpgStore> epg,
                                                   std::shared_ptr<const SettingsStore> settings,
                                                   const QString& contentDbPath) {
  ProcessEngine* shared = openEngine(content.get(), epg.get(), settings.get(), contentDbPath);
  if (!shared) return nullptr;
  // The engine made over these stores keeps them; an engine found keeps its own.
  if (!shared->content && shared->engine) {
    shared->content = std::move(content);
    shared->epg = std::move(epg);
    shared->settings = std::move(settings);
  }
  return shared->engine;
}

std::shared_ptr<HttpCache> NativeSyncEngine::httpCacheOf(const QString& contentDbPath) {
  if (contentDbPath.isEmpty()) return nullptr;
  auto& engines = processEngines();
  auto found = engines.find(QFileInfo(contentDbPath).absoluteFilePath());
  return found == engines.end() ? nullptr : found->second.cache;
}

// Derived from the path alone, so it can be asked before any engine is open.
QString NativeSyncEngine::httpCacheBodyFolderOf(const QString& contentDbPath) {
  return contentDbPath.isEmpty() ? QString() : QFileInfo(contentDbPath).absolutePath() + QStringLiteral("/http_cache");
}

}  // namespace zenthra
