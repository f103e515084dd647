/*
 * Adapts one window's catalogue, player and details pages to the interface the search drawer
 * calls. WindowSearchCatalog keeps only a reference to the window context and looks the catalogue
 * up again on each call, so it caches no client or provider. ensureDefaults fills the empty slots
 * of SearchServices with that adapter and with callbacks bound to the same window.
 */
#include "search/search_services.h"

#include "playback/video_control.h"

#include <QPointer>

#include "catalog/catalog_service.h"
#include "details/details_pages.h"
#include "catalog/catalog_window.h"
#include "navigator/navigator.h"
#include "services/local_vod_proxy_manager.h"
#include "utils/details_unavailable.h"
#include "utils/logger.h"
#include "utils/toasts.h"
#include "window_context/window_context.h"

namespace app {

using catalog::CatalogResult;

bool WindowSearchCatalog::hasClient() const {
  // The service is looked for first, so a window without a catalogue answers false here, as does
  // one whose client is not there yet.
  return context_.hasService<catalog::CatalogWindow>() && catalog::CatalogWindow::of(context_).client() != nullptr;
}

toolkit::Future<CatalogResult<catalog::SearchAllResult>> WindowSearchCatalog::searchAll(const QStringList& types,
                                                                                         int limit,
                                                                                         const QString& query) {
  return catalog::CatalogClient::instance(context_).searchAll(types, limit, query);
}

toolkit::Future<CatalogResult<catalog::EpgBatch>> WindowSearchCatalog::fetchEpgBatch(const QStringList& ids,
                                                                                     const QDateTime& start,
                                                                                     const QDateTime& end) {
  return catalog::CatalogClient::instance(context_).fetchEpgBatch(ids, start, end);
}

bool WindowSearchCatalog::providerEnabled(const QString& name) const {
  if (!context_.hasService<catalog::CatalogWindow>()) return false;
  const catalog::Provider* provider = catalog::CatalogWindow::of(context_).service().provider(name);
  // An unknown name gives a null provider and counts as disabled.
  return provider && provider->providerDetail.enabled;
}

int WindowSearchCatalog::providerCount() const {
  if (!context_.hasService<catalog::CatalogWindow>()) return 0;
  return static_cast<int>(catalog::CatalogWindow::of(context_).service().providers().size());
}

// Only empty slots are filled, so values set beforehand survive and a second call changes nothing.
// The callbacks hold a plain pointer to the context, which must outlive them.
void SearchServices::ensureDefaults(toolkit::WindowContext& context) {
  toolkit::WindowContext* window = &context;
  if (!catalog) catalog = std::make_unique<WindowSearchCatalog>(context);
  if (!launchVideo) {
    launchVideo = [window](const QString& provider, const catalog::XChannel& channel, const QString& category) {
      VideoControl::of(*window).launchVideo(provider, channel, category);
    };
  }
  if (!openDetails) {
    openDetails = [window](const QString& route, const XChannelSearch& row) {
      const QString provider = row.providerName.value_or(QString());
      // A route opens its page only when the row carries the matching record: "/stream_details"
      // with only seriesInfo set falls through to the message below.
      if (route == "/stream_details" && row.stream) {
        details::openStreamDetails(*window, *row.stream, provider);
        return;
      }
      if (route == "/series_details" && row.seriesInfo) {
        details::openSeriesDetails(*window, *row.seriesInfo, provider);
        return;
      }
      // A row without the record its page needs: say so, and stay.
      logW("SearchServices: no details page for " + route + " " + row.displayName());
      showToastLong(window, detailsUnavailableText(row.displayName()));
    };
  }
}

}  // namespace app
