/*
 * Starts the local VOD server at most once per manager and hands its port to whoever asks. A
 * request goes from ensureProxy() to start(), which reads the paths from the preferences, opens
 * the three stores, creates the proxy and registers the management API on it before the port is
 * given out. Callers that arrive during a start share its future through starting_, and a finished
 * server is kept in proxy_. The callbacks may run after the manager is gone, so they hold a copy
 * of alive_ and test it before they touch a member.
 */
#include "local_vod_proxy_manager.h"

#include "globals.h"
#include "stores/native_content_store.h"
#include "stores/native_epg_store.h"
#include "stores/native_settings_store.h"
#include "utils/db_paths.h"
#include "utils/logger.h"
#include "window_context/window_context.h"
#include "zenthra/sync_engine.h"
#include "zenthra/vod_proxy.h"
#include "zenthra/zenthra_exception.h"

namespace app {
namespace {

const QString kTag = QStringLiteral("LOCAL_PROXY");

// The lambda keeps its own shared pointer to the preferences, so the lookup does not depend on the
// Globals reference staying valid. With no preferences, each key answers as unset.
PreferenceLookup lookupOf(Globals& g) {
  std::shared_ptr<Preferences> prefs = g.prefs;
  return [prefs](const QString& key) -> std::optional<QString> {
    return prefs ? prefs->getString(key) : std::nullopt;
  };
}

// All three opens, whatever each answers; true when all opened.
toolkit::Future<bool> openAll(toolkit::WindowContext& context, const QString& contentPath, const QString& epgPath,
                              const QString& settingsPath) {
  // The stores open one after another, and each answer is carried into the next callback. A false
  // answer does not stop the chain: true, false, true still opens the settings and completes with
  // false. A failed future does end it, also with false, so the result never fails.
  toolkit::Promise<bool> all;
  NativeContentStore& content = NativeContentStore::instance(context);
  NativeEpgStore& epg = NativeEpgStore::instance(context);
  NativeSettingsStore& settings = NativeSettingsStore::instance(context);
  auto failed = [all](const toolkit::FutureError&) { all.complete(false); };
  content.open(contentPath).then(nullptr, [all, &epg, &settings, epgPath, settingsPath, failed](const bool& c) {
    epg.openWithPath(epgPath).then(nullptr, [all, c, &settings, settingsPath, failed](const bool& e) {
      settings.open(settingsPath).then(nullptr, [all, c, e](const bool& s) { all.complete(c && e && s); }, failed);
    }, failed);
  }, failed);
  return all.future();
}

}  // namespace

// Pending callbacks share this flag, so it is cleared to tell them that the members are gone.
LocalVodProxyManager::~LocalVodProxyManager() {
  *alive_ = false;
  if (proxy_) proxy_->dispose();
}

LocalVodProxyManager& LocalVodProxyManager::instance(toolkit::WindowContext& context) {
  return context.service<LocalVodProxyManager>();
}

// Nobody waits for this result, so a failure is only logged here. A caller that needs the port
// gets its own answer from ensureProxy().
void LocalVodProxyManager::warmUpProxy() {
  ensureProxy().then(nullptr, nullptr, [](const toolkit::FutureError& e) {
    logW(QStringLiteral("LocalVodProxyManager: warm-up failed: ") + QString::fromStdString(e.message), kTag);
  });
}

// There are three cases: a live proxy answers at once, a running start is shared, and otherwise a
// new start begins. A proxy that has been disposed counts as none, so its old port is not handed
// out.
toolkit::Future<int> LocalVodProxyManager::ensureProxy() {
  if (proxy_ && !proxy_->isDisposed()) return toolkit::Future<int>::ready(proxy_->port());
  if (starting_) return *starting_;
  starting_ = start();
  return *starting_;
}

toolkit::Future<int> LocalVodProxyManager::start() {
  Globals& g = globals(context_);
  const PreferenceLookup prefs = lookupOf(g);
  const QString base = cacheBasePathFromPrefs(prefs);
  const QString contentPath = nativeContentDbPathFromPrefs(prefs).value_or(QString());
  const QString epgPath = nativeEpgDbPathFromBase(base).value_or(QString());
  const QString settingsPath = nativeSettingsDbPathFromSupportDir(applicationSupportDir()).value_or(QString());
  toolkit::Promise<int> promise;
  // A copy of the shared flag outlives the manager, which `this` in the callbacks does not.
  auto alive = alive_;
  auto fail = [this, alive, promise](const QString& why) {
    // Only this step touches the manager. The log and the promise work without it, so waiting
    // callers get their failure either way.
    if (*alive) starting_.reset();
    logE(QStringLiteral("LocalVodProxyManager: failed to start the local server: ") + why, kTag);
    promise.fail(why.toStdString());
  };
  // Only the cache base and the content path are required here. An empty guide or settings path
  // goes on to the open calls.
  if (base.isEmpty() || contentPath.isEmpty()) {
    fail(QStringLiteral("Cache base path not set"));
    return promise.future();
  }
  logI(QStringLiteral("LocalVodProxyManager: starting the local server"), kTag);
  // The combined answer is ignored on purpose of the check below, which looks at the stores
  // themselves: content and guide must be there, while the settings store may be null and is
  // passed on as a null pointer.
  openAll(context_, contentPath, epgPath, settingsPath)
      .then(nullptr, [this, alive, promise, fail, base, contentPath](const bool&) {
        if (!*alive) return promise.fail("the window closed");
        NativeContentStore& content = NativeContentStore::instance(context_);
        NativeEpgStore& epg = NativeEpgStore::instance(context_);
        NativeSettingsStore& settings = NativeSettingsStore::instance(context_);
        if (!content.store || !epg.store) return fail(QStringLiteral("the content or guide database did not open"));
        const QString cacheDir = base + QStringLiteral("/vod_proxy");
        ensurePrivateFolder(cacheDir);
        Globals& g = globals(context_);
        // "Large" is used both when there are no preferences and when the key is unset.
        const QString bufferSize = g.prefs ? g.prefs->getString(QStringLiteral("buffer_size")).value_or("Large")
                                           : QStringLiteral("Large");
        zenthra::VodProxy::create(cacheDir, zenthra::VodProxy::configuration(cacheDir, contentPath, bufferSize,
                                                                            g.userAgent()))
            .then(
                nullptr,
                [this, alive, promise, fail, contentPath](const std::shared_ptr<zenthra::VodProxy>& created) {
                  // The manager that would have kept this server is gone, so it is shut down here.
                  if (!*alive) {
                    created->dispose();
                    return promise.fail("the window closed");
                  }
                  NativeContentStore& content = NativeContentStore::instance(context_);
                  NativeEpgStore& epg = NativeEpgStore::instance(context_);
                  NativeSettingsStore& settings = NativeSettingsStore::instance(context_);
                  // An exception from opening the engine or registering the API becomes a failed
                  // start, and the new server is disposed so that it does not run on without an
                  // owner.
                  try {
                    auto engine = zenthra::NativeSyncEngine::open(content.store.get(), epg.store.get(),
                                                                  settings.store.get(), contentPath);
                    if (!engine) throw std::runtime_error("the sync engine did not open");
                    created->registerManagementApi(*content.store, *epg.store, settings.store.get(), *engine);
                  } catch (const std::exception& e) {
                    created->dispose();
                    return fail(QString::fromUtf8(e.what()));
                  }
                  // The proxy is stored only after its API is registered, so ensureProxy() does
                  // not give out the port of a half-prepared server. Both members are settled
                  // before the promise completes, so a callback that calls ensureProxy() again
                  // finds the finished proxy.
                  proxy_ = created;
                  starting_.reset();
                  logI(QStringLiteral("LocalVodProxyManager: local server with the management API on port %1")
                           .arg(created->port()),
                       kTag);
                  promise.complete(created->port());
                },
                [fail](const toolkit::FutureError& e) { fail(QString::fromStdString(e.message)); });
        (void)settings;
      });
  return promise.future();
}

// This starts the server if none is running. The proxy may be disposed between the start and this
// callback, so both the flag and the pointer are tested, the flag first because reading proxy_
// needs a living manager.
toolkit::Future<toolkit::Done> LocalVodProxyManager::setIptvLoggingEnabled() {
  auto alive = alive_;
  return ensureProxy().map([this, alive](const int&) {
    if (*alive && proxy_) proxy_->setIptvLoggingEnabled(true);
    return toolkit::Done{};
  });
}

// With both members empty, a later ensureProxy() begins a new start, so the manager can be used
// again. The returned future is already complete.
toolkit::Future<toolkit::Done> LocalVodProxyManager::dispose() {
  starting_.reset();
  if (proxy_) {
    proxy_->dispose();
    proxy_.reset();
  }
  return toolkit::Future<toolkit::Done>::ready({});
}

}  // namespace app
