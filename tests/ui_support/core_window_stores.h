#pragma once
// The real core under a window in a test: a private home for the stores, and
// the window's stores opened through its background worker as the program
// opens them at start-up (preferences, cache base path, guide, content and
// settings databases).
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "state/globals.h"
#include "support/event_loop_wait.h"
#include "utils/db_paths.h"
#include "utils/preferences.h"
#include "window_context/window_context.h"
#include "worker/native_worker.h"
#include "zenthra/native_catalog_parser.h"
#include "zenthra/zenthra.h"

namespace app::testing {

// Every database below `home`: the settings live in its data folder, and a
// cache base inside it reads as the cache folder. Call before the window is
// made; loads the core and the GUI thread's binding.
inline void useTemporaryHome(const QTemporaryDir& home) {
  ASSERT_TRUE(home.isValid());
  qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
  qputenv("XDG_CACHE_HOME", home.filePath("cache").toUtf8());
  zenthra::Zenthra::ensureInitialized();
  ASSERT_TRUE(zenthra::NativeCatalogParser::instance().initialize());
}

// Opens the window's preferences in `home` and its stores through the worker.
inline void openWindowStores(toolkit::WindowContext& ctx, const QTemporaryDir& home) {
  auto wait = [](const auto& future) {
    ASSERT_TRUE(toolkit::testing::run_until([&] { return future.isReady(); }, 60000));
    ASSERT_FALSE(future.hasError()) << future.error().message;
  };
  Globals& g = globals(ctx);
  g.prefs = Preferences::open(home.filePath("prefs.json"));
  wait(g.prefs->setString("cache_base_path", preferredCacheBasePath()));
  const PreferenceLookup lookup = [prefs = g.prefs](const QString& key) { return prefs->getString(key); };
  const QString base = cacheBasePathFromPrefs(lookup);
  ASSERT_TRUE(base.startsWith(home.path())) << base.toStdString();
  NativeWorkerPayload paths{
      {"epgDbPath", nativeEpgDbPathFromBase(base).value_or(QString())},
      {"contentDbPath", nativeContentDbPathFromPrefs(lookup).value_or(QString())},
      {"settingsDbPath", nativeSettingsDbPathFromSupportDir(applicationSupportDir()).value_or(QString())}};
  for (const auto& path : paths) ASSERT_TRUE(QDir().mkpath(QFileInfo(path.toString()).path()));
  NativeWorker& worker = NativeWorker::instance(ctx);
  wait(worker.initialize());
  wait(worker.execute(NativeWorkerAction::initStores, paths));
  ASSERT_TRUE(worker.storesReady());
}

}  // namespace app::testing
