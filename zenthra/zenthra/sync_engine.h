#pragma once
// The core's sync engine over the UI's store handles, and the one instance of
// it that the process keeps.
//
// One engine per content database in the process: the engine's maintenance
// works on that database, and one per window would run several maintenances
// over the same file. Windows share it through NativeSyncEngine; the engine,
// like its HTTP cache, lives until the process ends. Opened with shared
// stores it keeps them for as long, so the window that opened it may close
// first; opened with plain pointers, the caller must keep the stores open
// for the process. GUI-thread use.
#include <memory>

#include <QString>

namespace zenthra {

class ContentStore;
class EpgStore;
class SettingsStore;
class HttpCache;

class SyncEngine {
 public:
  // Raises ZenthraException "Failed to create SyncEngine".
  SyncEngine(const ContentStore& content, const EpgStore& epg, const HttpCache& cache, const SettingsStore& settings);
  void* handle() const { return handle_; }

 private:
  void* handle_;
};

class NativeSyncEngine {
 public:
  // The database's engine, opened on first success; later calls for the same
  // database answer the same engine and open no second cache. Null when a store is missing or
  // closed or the core refused; the reason is logged. `contentDbPath` is the
  // content database's file: the engine's cache lies beside it.
  static std::shared_ptr<SyncEngine> open(const ContentStore* content, const EpgStore* epg,
                                          const SettingsStore* settings, const QString& contentDbPath);
  // The HTTP cache of the database's engine (the panels' and guides'
  // answers it fetched), null while no engine is open for it.
  static std::shared_ptr<HttpCache> httpCacheOf(const QString& contentDbPath);
  // The folder of that cache's bodies, open or not.
  static QString httpCacheBodyFolderOf(const QString& contentDbPath);
  // The same, keeping the stores of the engine it makes for the process.
  static std::shared_ptr<SyncEngine> open(std::shared_ptr<const ContentStore> content,
                                          std::shared_ptr<const EpgStore> epg,
                                          std::shared_ptr<const SettingsStore> settings,
                                          const QString& contentDbPath);
};

}  // namespace zenthra
