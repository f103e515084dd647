/*
 * Connects the slots that the details pages call to one window's catalogue, player, history and
 * downloads. Each slot captures the raw context pointer and looks up its target when called, so
 * filling them builds nothing, and none may be called once the context is gone. An absent
 * catalogue is reported as an empty answer, while a refused download becomes an exception.
 */
#include "app/window_port_fills.h"

#include <stdexcept>

#include "catalog/catalog_client.h"
#include "catalog/catalog_service.h"
#include "catalog/catalog_window.h"
#include "details/details_services.h"
#include "downloads/download_manager.h"
#include "history/watch_options_menu.h"
#include "playback/video_control.h"
#include "stores/watch_history_service.h"
#include "window_context/window_context.h"

namespace app {

void fillDetailsServices(toolkit::WindowContext& context, details::DetailsServices& services) {
  toolkit::WindowContext* window = &context;
  details::DetailsDownloads& downloads = services.downloads;
  // hasService() asks without making the service, so before the catalogue exists the answer is
  // null. A catalogue that has no client yet gives null too, and CatalogClient::instance() is not
  // reached.
  services.catalogClient = [window]() -> catalog::CatalogClient* {
    if (!window->hasService<catalog::CatalogWindow>() || !catalog::CatalogWindow::of(*window).client()) return nullptr;
    return &catalog::CatalogClient::instance(*window);
  };
  // An absent catalogue and an unknown provider name both give nullopt. The details are returned
  // by value, so the caller holds no pointer into the service.
  services.providerDetails = [window](const QString& name) -> std::optional<catalog::ProviderDetails> {
    if (!window->hasService<catalog::CatalogWindow>()) return std::nullopt;
    const catalog::Provider* provider = catalog::CatalogWindow::of(*window).service().provider(name);
    if (!provider) return std::nullopt;
    return provider->providerDetail;
  };
  services.launchVideoStream = [window](const QString& provider, const catalog::XStream& stream, int64_t progressMs) {
    VideoControl::of(*window).launchVideoStream(provider, stream, false, progressMs);
  };
  services.launchVideoURLAndPopContext = [window](const QString& url, bool live,
                                         const std::optional<catalog::ProviderDetails>& details) {
    VideoControl::of(*window).launchVideoURLAndPopContext(url, live, details);
  };
  services.history = [window] { return window->service<WatchHistoryService>().manager(); };
  downloads.ensureInitialized = [window] { DownloadManager::instance(*window).ensureInitialized(); };
  downloads.findItem = [window](std::optional<int64_t> dbId, const QString& provider, const QString& streamId,
                                const QString& streamType) {
    return DownloadManager::instance(*window).findItem(dbId, provider, streamId, streamType);
  };
  // A refused request is the pages' failure too: they toast it.
  downloads.enqueueVodDownload = [window](const QString& provider, const catalog::XStream& movie) {
    // The manager reports a refusal as false and keeps the reason in lastRefusal(). The reason is
    // read at once and travels as the exception's text; a normal return means the request was
    // accepted.
    DownloadManager& manager = DownloadManager::instance(*window);
    if (!manager.enqueueVodDownload(provider, movie)) throw std::runtime_error(manager.lastRefusal().toStdString());
  };
  downloads.enqueueSeriesEpisodeDownload = [window](const catalog::XSeriesEpisode& episode, const QString& provider,
                                                    const catalog::XSeriesInfo& series) {
    // Same contract as the movie slot: callers must be ready to catch a runtime_error.
    DownloadManager& manager = DownloadManager::instance(*window);
    if (!manager.enqueueSeriesEpisodeDownload(episode, provider, series))
      throw std::runtime_error(manager.lastRefusal().toStdString());
  };
  downloads.resumeDownload = [window](const QString& id) { DownloadManager::instance(*window).resumeDownload(id); };
  downloads.playLocalDownload = [window](const DownloadItem& item) {
    DownloadManager::instance(*window).playLocalDownload(item);
  };
  // The manager is itself the notifier, so the caller gets a borrowed pointer that it must not
  // delete.
  downloads.changes = [window]() -> toolkit::ChangeNotifier* { return &DownloadManager::instance(*window); };
  services.showWatchOptionsMenu = [window](const std::optional<MovieWatchHistoryItem>& item,
                                  std::function<void(bool)> updateWatched, std::function<void()> clearProgress) {
    WatchHistoryUI::showWatchOptionsMenu(*window, item, std::move(updateWatched), std::move(clearProgress));
  };
}

}  // namespace app
