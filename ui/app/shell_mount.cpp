/*
 * Supplies the home shell with its ports and builds it for a window. ShellMount is a service of
 * the window and outlasts single shells: it owns the adapters for playback, reset and gestures,
 * and makeHomePage lends them to each new shell and points the gestures at it. The app reset is a
 * chain of futures that runs in a fixed order: downloads, cache files, guide, Plex link,
 * preferences, state in memory, watch history. Failures up to the Plex link are logged and passed
 * over; a failure in the preferences or the history fails the reset.
 */
#include "app/shell_mount.h"
#include "downloads/download_manager.h"
#include "drawer/cache_files.h"
#include "drawer/drawer_environment.h"

#include "firsttime/first_time.h"

#include "bottom_sheet/bottom_sheet_factory.h"
#include "browse/list_levels.h"

#include <QPointer>

#include <limits>

#include "catalog/catalog_window.h"
#include "drawer/right_drawer_view.h"
#include "guide/shell_guide.h"
#include "home/core_reset.h"
#include "home/main_home_page.h"
#include "multiview/multiview_overlay.h"
#include "plex/plex_integration.h"
#include "plex/plex_poc_page.h"
#include "plex/plex_provider_registry.h"
#include "search/search_list.h"
#include "services/http_globals.h"
#include "services/local_vod_proxy_manager.h"
#include "state/globals.h"
#include "state/navigation_service.h"
#include "stores/native_content_store.h"
#include "stores/native_settings_store.h"
#include "stores/watch_history_manager.h"
#include "stores/watch_history_service.h"
#include "utils/logger.h"
#include "window_context/window_context.h"
#include "worker/native_worker.h"
#include "zenthra/http_client.h"
#include "zenthra/vod_proxy.h"

namespace app {

// Passes reads and writes straight to the window's playback service and keeps no copy, so the
// shell sees each change at once.
class ShellMount::Playback : public ShellPlayback {
 public:
  explicit Playback(PlaybackService& service) : service_(service) {}
  QString url() const override { return service_.url; }
  bool isLiveStream() const override { return service_.isLiveStream; }
  QString listType() const override { return service_.listType; }
  void setWasPlaying(bool wasPlaying) override { service_.wasPlaying = wasPlaying; }
  void setPositionMs(int64_t positionMs) override { service_.positionMs = positionMs; }
  void captureFromGlobals() override { service_.captureFromGlobals(); }
  toolkit::Future<toolkit::Done> saveToPrefs() override { return service_.saveToPrefs(); }

 private:
  // Borrowed from the window's globals, which must outlive this adapter.
  PlaybackService& service_;
};

namespace {

// The Plex link: its token and its servers (the registry holds them in
// memory too, so its next save would write them back after the preferences
// were cleared). A failure is logged; the rest of the reset goes on.
toolkit::Future<toolkit::Done> forgetPlexLink(toolkit::WindowContext& context) {
  const PlexEnvironment plex = plexEnvironmentOf(context);
  PlexProviderRegistry* registry = plex.registry;
  // A missing token store counts as already cleared, so the servers are still dealt with.
  auto cleared = plex.tokenStore ? plex.tokenStore->clear() : toolkit::Future<toolkit::Done>::ready({});
  toolkit::Promise<toolkit::Done> done;
  // Runs after the token step whether that worked or not, and completes the promise on each of its
  // paths, so the returned future does not fail.
  auto servers = [registry, done] {
    if (!registry) return done.complete({});
    registry->clear().then(
        nullptr, [done](const toolkit::Done&) { done.complete({}); },
        [done](const toolkit::FutureError& error) {
          logW("resetApp: Could not forget the Plex servers: " + QString::fromStdString(error.message));
          done.complete({});
        });
  };
  cleared.then(
      nullptr, [servers](const toolkit::Done&) { servers(); },
      [servers](const toolkit::FutureError& error) {
        logW("resetApp: Could not remove the Plex token: " + QString::fromStdString(error.message));
        servers();
      });
  return done.future();
}

// Every programme of the guide store: the providers they came from are gone
// (removing a provider leaves its guide behind). Through the worker; a
// failure is logged.
toolkit::Future<toolkit::Done> emptyGuide(toolkit::WindowContext& context) {
  NativeWorker& worker = NativeWorker::instance(context);
  // With the stores not ready there is nothing the worker could prune; the reset goes on at once.
  if (!worker.storesReady()) return toolkit::Future<toolkit::Done>::ready({});
  toolkit::Promise<toolkit::Done> done;
  // The largest 64-bit value as the limit: every programme time lies before it, so a prune by age
  // becomes a prune of everything.
  const NativeWorkerPayload everything{{"beforeSec", QVariant::fromValue(std::numeric_limits<qint64>::max())}};
  // Shared by the prune and the vacuum: either failure is logged and still completes the promise.
  auto failed = [done](const toolkit::FutureError& error) {
    logW("resetApp: Could not empty the guide: " + QString::fromStdString(error.message));
    done.complete({});
  };
  // The worker answers later, when the window may be gone; the guarded pointer is then null and
  // the vacuum is left out.
  QPointer<toolkit::WindowContext> window(&context);
  worker.execute(NativeWorkerAction::epgPrune, everything)
      .then(
          nullptr,
          [window, done, failed](const QVariant& removed) {
            logD(QString("resetApp: Removed %1 guide programmes").arg(removed.toLongLong()));
            if (!window) return done.complete({});
            // The deleted rows' pages would keep their text in the file.
            NativeWorker::instance(*window).execute(NativeWorkerAction::epgVacuum)
                .then(nullptr, [done](const QVariant&) { done.complete({}); }, failed);
          },
          failed);
  return done.future();
}

// The downloads (a running one stops; records and files go) and every cache
// file (the HTTP caches' bodies, the image store, the movie chunks), then the
// guide's programmes. A failed step is logged; the rest of the reset goes on.
toolkit::Future<toolkit::Done> removeFilesOnDisk(toolkit::WindowContext& context) {
  // Done before the asynchronous steps start, so the downloads are gone before the caches are
  // deleted.
  const int downloads = DownloadManager::instance(context).removeAll();
  logD(QString("resetApp: Removed %1 downloads").arg(downloads));
  toolkit::Promise<toolkit::Done> done;
  QPointer<toolkit::WindowContext> window(&context);
  // The last step, called from both the success and the failure of the cache deletion. emptyGuide
  // completes even on errors, so no failure handler is needed here.
  auto guide = [window, done] {
    if (!window) return done.complete({});
    emptyGuide(*window).then(nullptr, [done](const toolkit::Done&) { done.complete({}); });
  };
  deleteCaches(context.service<DrawerEnvironment>(), true)
      .then(
          nullptr,
          [guide](const CacheFilesFreed& freed) {
            logD(QString("resetApp: Deleted %1 cache files (%2 bytes)").arg(freed.files).arg(freed.bytes));
            guide();
          },
          [guide](const toolkit::FutureError& error) {
            logW("resetApp: Could not delete the cache files: " + QString::fromStdString(error.message));
            guide();
          });
  return done.future();
}

}  // namespace

// The shell's view of a full reset. Its steps are chained so that each one starts when the one
// before has finished.
class ShellMount::AppReset : public ShellAppReset {
 public:
  explicit AppReset(toolkit::WindowContext& context) : context_(context) {}
  void clearHttpCache() override {
    // There may be no shared HTTP cache, in which case there is nothing to clear.
    if (auto cache = globalHttpCache()) cache->clear();
  }
  toolkit::Future<toolkit::Done> clearGlobals() override {
    // The callbacks below hold this pointer too, so the preferences stay alive until the chain has
    // used them.
    auto prefs = globals(context_).prefs;
    if (!prefs) return toolkit::Future<toolkit::Done>::ready({});
    // Taken while the preferences still name the content database the
    // history store opens beside.
    WatchHistoryManager* history = context_.service<WatchHistoryService>().manager();
    // Opened now, because after the preferences are cleared the name it is found by is gone; the
    // clearing itself comes last.
    if (history) history->initialize();
    toolkit::Promise<toolkit::Done> done;
    QPointer<toolkit::WindowContext> window(&context_);
    // What lies on disk first (the preferences name the cache folders), then
    // the Plex servers (the cleared preferences then hold none).
    removeFilesOnDisk(context_).then(nullptr, [window, prefs, history, done](const toolkit::Done&) {
      // A window closed midway ends the chain here with the promise completed, so a waiting caller
      // is not left hanging.
      if (!window) return done.complete({});
      // Just a success handler: both steps before the preferences turn their own failures into a
      // completed future.
      forgetPlexLink(*window).then(nullptr, [window, prefs, history, done](const toolkit::Done&) {
        if (!window) return done.complete({});
        clearPreferences(*window, prefs, history, done);
      });
    });
    return done.future();
  }

 private:
  // The part of the reset whose failures reach the caller. The state in memory and the watch
  // history are touched after the preferences were cleared; if that fails, both stay as they were.
  static void clearPreferences(toolkit::WindowContext& context, const std::shared_ptr<Preferences>& prefs,
                               WatchHistoryManager* history, toolkit::Promise<toolkit::Done> done) {
    QPointer<toolkit::WindowContext> window(&context);
    prefs->clear().then(
        nullptr,
        [window, history, done](const bool&) {
          if (!window) return done.complete({});
          Globals& g = globals(*window);
          // These lists live in memory, so clearing the preferences does not empty them.
          g.channelHistory.clear();
          // The browse lists would otherwise reopen the old provider's last
          // category once a new provider is added.
          NavigationService& nav = g.navigationService();
          nav.lastCategoryIdMap().clear();
          nav.lastCategoryNameMap().clear();
          nav.setCurrentProviderName(QString());
          nav.setCurrentCategoryIndex(QString());
          nav.setCurrentCategoryName(std::nullopt);
          if (!history) return done.complete({});
          history->clearHistory().then(
              nullptr, [done](const toolkit::Done&) { done.complete({}); },
              [done](const toolkit::FutureError& error) { done.fail(error); });
        },
        [done](const toolkit::FutureError& error) { done.fail(error); });
  }

  toolkit::WindowContext& context_;
};

// Forwards the window's gestures to the shell now mounted. With no shell, gestures are not
// allowed, the sheet counts as closed and the arrows do nothing.
class ShellMount::Gestures : public HomePageGestures {
 public:
  // Becomes null by itself when the shell is deleted, so this object can outlive one shell and
  // serve the next.
  QPointer<MyHomePage> shell;
  bool allowsGlobalGestures() const override { return shell && shell->canHandleGlobalGestures(); }
  bool isPlaybackSheetOpen() const override { return shell && shell->bsState().isOpen(); }
  void closePlaybackSheet() override {
    if (shell) shell->closeBottomSheet();
  }
  void handleLeftArrow() override {
    if (shell) shell->handleLeftArrow();
  }
  void handleDownArrow() override {
    if (shell) shell->handleDownArrow();
  }
  void handleRightArrow() override {
    if (shell) shell->handleRightArrow();
  }
};

ShellMount::ShellMount(toolkit::WindowContext& context)
    : playback_(std::make_unique<Playback>(globals(context).playbackService())),
      app_reset_(std::make_unique<AppReset>(context)),
      gestures_(std::make_unique<Gestures>()) {
  toolkit::WindowContext* window = &context;
  dispose_proxy_ = [window] { LocalVodProxyManager::instance(*window).dispose(); };
  // The core reset gets functions instead of pointers, so each store and the proxy's address are
  // looked up when they are needed and not fixed at this moment.
  core_reset_ = std::make_unique<CoreReset>(
      context.rest(), [window] { return NativeContentStore::instance(*window).store.get(); },
      [window] { return NativeSettingsStore::instance(*window).store.get(); },
      [window] {
        auto proxy = LocalVodProxyManager::instance(*window).proxy();
        // A missing or disposed proxy gives an empty address in place of one that no longer
        // answers.
        return proxy && !proxy->isDisposed() ? proxy->url() : QString();
      });
  // Read once: the host must be linked before this mount is made, since a later link does not
  // reach its ports.
  host_ = context.service<ShellHostLink>().host;
}

// Defined here because the nested classes are complete in this file, and their unique_ptr members
// need complete types to delete them.
ShellMount::~ShellMount() = default;

// Lends plain pointers to objects the mount keeps, so a shell must not outlive it. The catalog
// port is left for makeHomePage to fill.
ShellPorts ShellMount::ports() const {
  ShellPorts ports;
  ports.host = host_;
  ports.playback = playback_.get();
  ports.appReset = app_reset_.get();
  ports.coreReset = core_reset_.get();
  ports.disposeLocalProxy = dispose_proxy_;
  return ports;
}

// Replaces the shell the gestures act on; a shell mounted later simply takes the place of the
// earlier one.
void ShellMount::attach(MyHomePage* shell) { gestures_->shell = shell; }

// Null before the first attach and again after the shell has been deleted.
MyHomePage* ShellMount::shell() const { return gestures_->shell; }

HomePageGestures* ShellMount::gestures() { return gestures_.get(); }

HomePage makeHomePage(toolkit::WindowContext& context) {
  // The same mount serves each shell of this window, so a remount gets the same adapters.
  auto& mount = context.service<ShellMount>();
  ShellPorts ports = mount.ports();
  ports.catalog = &catalog::CatalogWindow::of(context).shellCatalog();
  HomeShellScreens screens;
  screens.guide = guide::shellGuideRebuild;
  screens.listLevels = browse::ListLevels::make;
  screens.searchList = makeSearchList;
  screens.rightDrawer = [](toolkit::WindowContext& c) { return makeRightDrawerView(c); };
  screens.multiView = makeMultiViewOverlay;
  screens.bottomSheet = BottomSheetFactory::create;
  screens.bottomSheetKey = BottomSheetFactory::keyFor;
  screens.firstTime = FirstTime::make;
  usePlexIntegration(context);
  // The mount keeps no more than a guarded pointer to the new shell; the shell itself is handed
  // out in the result, while the gestures beside it remain the mount's.
  auto* shell = new MyHomePage(context, ports, std::move(screens));
  mount.attach(shell);
  return {shell, mount.gestures()};
}

}  // namespace app
