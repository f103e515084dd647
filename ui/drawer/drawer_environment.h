#pragma once
// What the right drawer's actions reach outside the drawer, each as one
// replaceable function: the pages of other screens (one page factory), the
// catalogue's forced sync, the guide's coverage baseline, the caches, the
// exit and about dialogs, the local server's port and the Plex side.
//
// A WindowContext service, made empty: the window's composition
// (app/window_ports.cpp) fills it before any screen opens, and tests replace
// single members. A null member makes the step that needs it do nothing (the
// toasts still show). GUI thread only.
#include <functional>
#include <memory>

#include <QString>
#include <QStringList>
#include <QVariant>

#include "future/future.h"
#include "records/provider_details.h"

class QWidget;

namespace toolkit {
class WindowContext;
}

namespace app {

class PlexPort;

enum class SyncStart { started, alreadyRunning, failed, noClient };

struct CacheFilesFreed {
  qint64 files = 0;
  qint64 bytes = 0;
};

// The downloads a reset would delete: how many, their bytes on disk and
// their titles in the download list's order.
struct DownloadsOnDisk {
  int count = 0;
  qint64 bytes = 0;
  QStringList titles;
};

// The form that edits a provider of this kind: "AddHomerun", "AddM3U" or
// "AddXstream", by the provider kind (an M3U8 switch plays no part, so an
// HLS panel keeps its Xtream form and credentials).
QString providerFormPage(const catalog::ProviderDetails& details);

// The visible title of a page the factory opens.
QString drawerPageTitle(const QString& page);

struct DrawerEnvironment {
  // Pushes a page of another screen on the app navigator: "AppSettings",
  // "FilterDialog" and "ProviderStatsPage" (argument: the provider name),
  // "AddM3U", "AddHomerun", "AddXstream" (argument: the provider name),
  // "OtaUpdateDialog", "AcknowledgementsPage", "DebugLogViewer",
  // "EpgCoverageDebugPage", "DebugCachePage", "FirstTime", "AddProviderDialog".
  // The diagnostics pages go to their routes (history/history_pages.h) once
  // registered; until each other screen plugs in, a titled placeholder page.
  std::function<void(const QString& page, const QVariant& argument)> openPage;
  // A forced sync of every provider (POST of the sync trigger).
  std::function<toolkit::Future<SyncStart>()> startForcedSync;
  // `EpgCoverageModel::resetCoverageBaseline` of the window's model.
  std::function<void()> resetCoverageBaseline;
  // Clears the core's HTTP cache; false when it is not open.
  std::function<bool()> clearHttpCache;
  // Deletes the HTTP cache's body files and the image store's files.
  std::function<toolkit::Future<CacheFilesFreed>()> deleteCacheFiles;
  // Empties the running local proxy's movie cache (its index in memory
  // first) and deletes the movie chunks and HLS segments below the cache
  // folder's "vod_cache"; answers what went from there.
  std::function<toolkit::Future<CacheFilesFreed>()> deleteMovieCache;
  // Clears the sync engine's HTTP cache (the panels' lists and guides it
  // fetched, kept beside the content database) and deletes its body files.
  std::function<toolkit::Future<CacheFilesFreed>()> deleteSyncCache;
  // Every download of the download list, finished or not (Reset App
  // removes them all).
  std::function<DownloadsOnDisk()> downloadsOnDisk;
  std::function<void()> exitApp;
  std::function<void(QWidget* context)> about;
  // Shows the web console's address (WebServerDialog).
  std::function<void()> showWebServer;
  // The Plex registry and service; null until the Plex side is wired.
  std::shared_ptr<PlexPort> plex;
};

// The placeholder of a page that its screen has not plugged in yet.
QWidget* makePlaceholderPage(toolkit::WindowContext& context, const QString& page, const QVariant& argument);

}  // namespace app
