#pragma once
// The worker thread's own state: its binding to the core and the store
// facades it opened. Lives on the worker thread alone and dies with it,
// closing whatever it holds.
//
// `initStores` closes every held facade and opens those whose paths are
// given (a closed facade stays in its slot and refuses calls);
// `initHistoryStore` only adds the content and history facades that are not
// held. A database that cannot be read at all is set aside and made afresh
// (settings, history); a busy one is left alone and the open fails.
#include <memory>

#include <QString>
#include <QVariant>

#include "worker/payload_reader.h"
#include "zenthra/content_store.h"
#include "zenthra/epg_store.h"
#include "zenthra/history_store.h"
#include "zenthra/native_catalog_parser.h"
#include "zenthra/settings_store.h"

namespace app::worker {

class WorkerState {
 public:
  // Loads the core for this thread; a failure is only logged.
  WorkerState();

  void initStores(const PayloadReader& payload);
  void initHistoryStore(const PayloadReader& payload);

  // The held facades; StateError when never opened. A closed one raises its
  // own closed-state error on use.
  zenthra::EpgStore& epg();
  zenthra::ContentStore& content();
  zenthra::HistoryStore& history();
  zenthra::SettingsStore& settings();

  std::unique_ptr<zenthra::EpgStore> epgStore;
  std::shared_ptr<zenthra::ContentStore> contentStore;
  std::unique_ptr<zenthra::HistoryStore> historyStore;
  std::unique_ptr<zenthra::SettingsStore> settingsStore;
  bool encryptionDisabled = false;

 private:
  void ensureParentDirExists(const QString& path);
  void ensureDbReady(const QString& path, const QString& label);
  std::unique_ptr<zenthra::HistoryStore> openHistoryStore(const QString& path);
  std::unique_ptr<zenthra::SettingsStore> openSettingsStore(const QString& path);
  void openContent(const QString& path);

  zenthra::NativeCatalogParser parser_;
  // The content facade the history facade was made with; kept alive with it.
  std::shared_ptr<zenthra::ContentStore> historyContent_;
};

}  // namespace app::worker
