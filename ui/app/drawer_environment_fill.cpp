/*
 * Fills the drawer's environment with the actions behind its entries: opening pages, forcing a
 * sync, emptying caches and summing up downloads. Work that walks folders runs through runOffGui
 * and answers with a future, so the shared GUI thread is not held up. The cache deletions clear
 * the index first and the files second, so that no index entry points to a missing file. Lambdas
 * that use the window capture a raw pointer, so the context must outlive the environment; the
 * movie deletion holds a QPointer across its first wait.
 */
#include "app/window_port_fills.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>

#include "appmenu/app_menu_actions.h"
#include "catalog/catalog_window.h"
#include "debug/epg_coverage_model.h"
#include "dialogs/about_dialog.h"
#include "downloads/download_manager.h"
#include "drawer/cache_files.h"
#include "drawer/drawer_environment.h"
#include "filters/filter_dialog.h"
#include "firsttime/first_time.h"
#include "focus/focus_node.h"
#include "history/history_pages.h"
#include "minidoc/acknowledgements_page.h"
#include "navigator/navigator.h"
#include "providers/provider_pages.h"
#include "rest/rest_client.h"
#include "services/http_globals.h"
#include "services/local_vod_proxy_manager.h"
#include "settings/app_settings.h"
#include "state/globals.h"
#include "theme/fonts.h"
#include "update/ota_update_dialog.h"
#include "utils/app_exit.h"
#include "utils/db_paths.h"
#include "utils/logger.h"
#include "utils/preferences.h"
#include "webconsole/web_server_dialog.h"
#include "window_context/window_context.h"
#include "zenthra/http_client.h"
#include "zenthra/off_gui.h"
#include "zenthra/sync_engine.h"
#include "zenthra/vod_proxy.h"

namespace app {

using toolkit::Future;
using toolkit::Promise;

void fillDrawerEnvironment(toolkit::WindowContext& context, DrawerEnvironment& env) {
  toolkit::WindowContext* window = &context;
  // Tries the names in order and returns at the first match: provider forms, statistics, history
  // routes, then the dialogs and pages that open themselves. A name nobody claims, say "Foo", ends
  // as a placeholder page on the route "/Foo".
  env.openPage = [window](const QString& page, const QVariant& argument) {
    // The provider forms and statistics have their own routes.
    static const QHash<QString, QString> addRoutes = {
        {"AddM3U", kAddM3uRoute}, {"AddXstream", kAddXstreamRoute}, {"AddHomerun", kAddHomerunRoute}};
    const QString name = argument.toString();
    if (addRoutes.contains(page)) {
      // The argument chooses between adding and editing: "AddM3U" without a name pushes the empty
      // form's route, with a provider's name it opens the editor for that provider.
      if (name.isEmpty()) {
        window->navigator().pushNamed(addRoutes.value(page));
      } else {
        openProviderEditor(*window, name);
      }
      return;
    }
    if (page == QLatin1String("ProviderStatsPage")) {
      window->navigator().pushNamed(kProviderStatsRoute, name);
      return;
    }
    // Returns only if the push succeeded; a history route that pushNamed() turns down falls
    // through to the checks below.
    if (const QString route = historyPageRoute(page); !route.isEmpty() && window->navigator().pushNamed(route)) return;
    if (page == QLatin1String("AddProviderDialog")) {
      AppMenuActions::showAddProviderDialog(window->root());
      return;
    }
    if (page == QLatin1String("FilterDialog")) {
      FilterDialog::open(*window, name);
      return;
    }
    if (page == QLatin1String("AcknowledgementsPage")) {
      AcknowledgementsPage::open(*window);
      return;
    }
    if (page == QLatin1String("AppSettings")) {
      AppSettings::open(*window);
      return;
    }
    if (page == QLatin1String("OtaUpdateDialog")) {
      OtaUpdateDialog::open(*window);
      return;
    }
    if (page == QLatin1String("FirstTime")) {
      window->navigator().push(FirstTime::make(*window), toolkit::RouteOptions{toolkit::RouteKind::Page, "/first_time"});
      return;
    }
    toolkit::RouteOptions options{toolkit::RouteKind::Page, "/" + page};
    window->navigator().push(makePlaceholderPage(*window, page, argument), options);
  };
  // Each branch completes the promise once: no client answers at once, an accepted trigger gives
  // started, and a refused one is settled by asking the local proxy for the sync status. Errors on
  // the way count as failed.
  env.startForcedSync = [window]() -> Future<SyncStart> {
    catalog::CatalogApi* client = catalog::CatalogWindow::of(*window).client();
    if (!client) return Future<SyncStart>::ready(SyncStart::noClient);
    Promise<SyncStart> answer;
    client->refreshCatalog(true).then(
        nullptr,
        [window, answer](const bool& ok) {
          if (ok) return answer.complete(SyncStart::started);
          // The core refuses a trigger while a sync runs; tell that apart.
          LocalVodProxyManager::instance(*window).ensureProxy().then(
              nullptr,
              [window, answer](const int& port) {
                const QUrl url(QStringLiteral("http://127.0.0.1:%1/api/v1/sync/status").arg(port));
                window->rest().get(url).then(
                    nullptr,
                    [answer](const toolkit::RestResponse& response) {
                      // Only status 200 together with a true is_running means a sync is under way.
                      // A body that is not JSON parses to an empty object, whose missing field
                      // reads as false, so it ends as failed.
                      const bool running = response.status == 200 &&
                                           QJsonDocument::fromJson(response.body).object().value("is_running").toBool();
                      answer.complete(running ? SyncStart::alreadyRunning : SyncStart::failed);
                    },
                    [answer](const toolkit::FutureError&) { answer.complete(SyncStart::failed); });
              },
              [answer](const toolkit::FutureError&) { answer.complete(SyncStart::failed); });
        },
        [answer](const toolkit::FutureError&) { answer.complete(SyncStart::failed); });
    return answer.future();
  };
  env.resetCoverageBaseline = [window] { window->service<EpgCoverageModel>().resetCoverageBaseline(); };
  env.clearHttpCache = [] {
    auto cache = globalHttpCache();
    // False means that there was no cache to clear.
    if (!cache) return false;
    cache->clear();
    return true;
  };
  env.deleteCacheFiles = [window]() -> Future<CacheFilesFreed> {
    std::shared_ptr<Preferences> prefs = globals(*window).prefs;
    // Holds the preferences by shared pointer. Without preferences each key reads as unset, and
    // the path helper has to cope with that.
    const PreferenceLookup lookup = [prefs](const QString& key) -> std::optional<QString> {
      return prefs ? prefs->getString(key) : std::nullopt;
    };
    QStringList folders;
    const QString base = cacheBasePathFromPrefs(lookup);
    if (!base.trimmed().isEmpty()) folders << nativeHttpCacheDirFromBase(base).value_or(QString());
    folders << toolkit::WindowContext::sharedImageDisk()->directory();
    // The cache's index goes first, so it never names a deleted body.
    if (auto cache = globalHttpCache()) cache->clear();
    // sharedImageDisk() itself keeps only a weak reference. This copy keeps the store alive
    // through the deletion, so clear() below reaches the same object.
    std::shared_ptr<toolkit::ImageDiskCache> images = toolkit::WindowContext::sharedImageDisk();
    return zenthra::runOffGui([folders] { return deleteFilesBelow(folders); })
        .map([images](const CacheFilesFreed& freed) {
          images->clear();  // forgets the sizes it knew of the deleted files
          return freed;
        });
  };
  env.deleteMovieCache = [window]() -> Future<CacheFilesFreed> {
    std::shared_ptr<Preferences> prefs = globals(*window).prefs;
    const QString base = cacheBasePathFromPrefs([prefs](const QString& key) -> std::optional<QString> {
      return prefs ? prefs->getString(key) : std::nullopt;
    });
    const QString movies = vodProxyCacheDirFromBase(base).value_or(QString());
    // With no cache folder to work on, the result is ready at once and no path reaches the file
    // functions.
    if (movies.isEmpty()) return Future<CacheFilesFreed>::ready({});
    Promise<CacheFilesFreed> result;
    // Shared by the three waits below, so a failure in the count, the proxy's clearing or the
    // deletion ends the result.
    auto failed = [result](const toolkit::FutureError& e) { result.fail(e); };
    // What the folder holds is counted first: the proxy's own clearing
    // removes most of it, and the message tells all that went.
    zenthra::runOffGui([movies] { return countFilesBelow({movies}); })
        .then(nullptr, [window = QPointer<toolkit::WindowContext>(window), movies, result, failed](
                           const CacheFilesFreed& held) {
          // The running proxy's index goes first, so it never serves a chunk
          // whose file is gone.
          Future<toolkit::Done> cleared = Future<toolkit::Done>::ready({});
          // The window may have closed during the count. Without it, or without a running proxy,
          // the ready future stands in and the files are deleted straight away.
          if (window) {
            if (std::shared_ptr<zenthra::VodProxy> proxy = LocalVodProxyManager::instance(*window).proxy()) {
              try {
                cleared = proxy->clearAllCache();
              } catch (const std::exception& e) {
                // clearAllCache() can throw before it returns a future. Returning here reports
                // that and leaves the files alone.
                return result.fail(std::string(e.what()));
              }
            }
          }
          cleared.then(nullptr, [movies, held, result, failed](const toolkit::Done&) {
            // The freed amount is what was held minus what is left, since the deletion's own count
            // misses what the proxy removed. With 10 files held, 7 cleared by the proxy, 2 deleted
            // here and 1 left, the answer is 9 and not 2. The clamp to 0 covers a folder that grew
            // in the meantime.
            zenthra::runOffGui([movies, held] {
              deleteFilesBelow({movies});
              const CacheFilesFreed left = countFilesBelow({movies});
              return CacheFilesFreed{std::max<qint64>(0, held.files - left.files), std::max<qint64>(0, held.bytes - left.bytes)};
            }).then(nullptr, [result](const CacheFilesFreed& freed) { result.complete(freed); }, failed);
          }, failed);
        }, failed);
    return result.future();
  };
  env.deleteSyncCache = [window]() -> Future<CacheFilesFreed> {
    std::shared_ptr<Preferences> prefs = globals(*window).prefs;
    const QString content = nativeContentDbPathFromPrefs([prefs](const QString& key) -> std::optional<QString> {
                              return prefs ? prefs->getString(key) : std::nullopt;
                            }).value_or(QString());
    const QString bodies = zenthra::NativeSyncEngine::httpCacheBodyFolderOf(content);
    // An unset database path is passed on as an empty string; if no body folder follows from it,
    // there is nothing to delete.
    if (bodies.isEmpty()) return Future<CacheFilesFreed>::ready({});
    // Its index first, so it never names a deleted body.
    if (std::shared_ptr<zenthra::HttpCache> cache = zenthra::NativeSyncEngine::httpCacheOf(content)) cache->clear();
    return zenthra::runOffGui([bodies] { return deleteFilesBelow({bodies}); });
  };
  env.downloadsOnDisk = [window] {
    DownloadsOnDisk held;
    DownloadManager& downloads = DownloadManager::instance(*window);
    // The core's list is read from its store, so a download of an earlier
    // run counts although no page opened this run.
    if (!downloads.ensureInitialized()) return held;
    for (const DownloadItem& item : downloads.items()) {
      ++held.count;
      // Negative sizes count as 0, so they cannot shrink the sum: 500, -1 and 300 add 800 bytes,
      // and all three items are still counted and named.
      held.bytes += std::max<int64_t>(0, item.bytesDownloaded);
      held.titles << item.title;
    }
    return held;
  };
  env.exitApp = [window] { performAppExit(*window); };
  env.about = [](QWidget* context) { aboutPop(context); };
  env.showWebServer = [window] { showWebServerDialog(*window); };
}

}  // namespace app
