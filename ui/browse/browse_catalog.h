#pragma once
// What the browse drawer and the movie and series grid read of the
// catalogue: the providers with their switches, the favourites, the
// bootstrap's cached category summaries and their streams, and the few
// questions they ask the core (a page of a category's channels, a guide
// batch, a page of movies or series, a channel's place).
//
// A failed question is not an empty answer: every request answers a
// `CatalogResult`, whose `Failed` the screens must not store as "loaded".
//
// The window's catalogue layer sits behind it (`makeCatalogBrowseCatalog`);
// tests give a scripted one. Cached lists are returned by value (implicitly
// shared, never edited in place). GUI thread only; the object must outlive
// every screen that reads it.
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "catalog/catalog_bootstrap.h"
#include "future/future.h"
#include "notify/broadcast_stream.h"
#include "records/catalog_details.h"
#include "records/catalog_result.h"
#include "records/catalog_summaries.h"
#include "records/epg_records.h"
#include "records/xchannel.h"

namespace toolkit {
class WindowContext;
}

namespace app::browse {

using catalog::ByProvider;
using catalog::CatalogResult;
using EpgBatch = QHash<QString, QList<catalog::EpgEventDto>>;

struct BrowseProvider {
  QString name;
  bool enabled = true;
  bool m3u = false;
  bool xtream = false;
};

class BrowseCatalog {
 public:
  virtual ~BrowseCatalog() = default;

  // ---- registry ----
  // In the registry's order; disabled ones included.
  virtual std::vector<BrowseProvider> providers() const = 0;
  virtual QList<catalog::XChannelHistory> favorites() const = 0;
  virtual bool sortCategories() const = 0;
  virtual bool sortChannels() const = 0;
  virtual bool sortSeries() const = 0;
  // The window's catalogue client has started.
  virtual bool hasClient() const = 0;

  // ---- cached summaries (the bootstrap's) ----
  virtual QList<catalog::CategorySummaryDto> liveCategories() const = 0;
  virtual ByProvider<catalog::CategorySummaryDto> liveCategoriesByProvider() const = 0;
  virtual QStringList cachedProviderNames() const = 0;
  virtual QList<catalog::VodCategorySummaryDto> vodCategories() const = 0;
  virtual ByProvider<catalog::VodCategorySummaryDto> vodCategoriesByProvider() const = 0;
  virtual QList<catalog::SeriesCategorySummaryDto> seriesCategories() const = 0;
  virtual ByProvider<catalog::SeriesCategorySummaryDto> seriesCategoriesByProvider() const = 0;
  virtual bool vodSeriesReady() const = 0;
  virtual bool vodSeriesCategoriesReady() const = 0;
  // How the provider's sync stands, as its progress events told it.
  virtual catalog::ProviderSyncPhase providerSyncPhase(const QString&) const {
    return catalog::ProviderSyncPhase::unknown;
  }
  virtual toolkit::Future<toolkit::Done> preloadTvCategorySummaries() = 0;
  virtual toolkit::Future<toolkit::Done> preloadVodSeriesSummaries() = 0;
  virtual toolkit::BroadcastStream<QString>& catalogPhaseStream() = 0;
  virtual toolkit::BroadcastStream<QString>& onCategoryUpdate() = 0;
  virtual toolkit::BroadcastStream<QString>& onChannelUpdate() = 0;

  // ---- questions ----
  virtual toolkit::Future<CatalogResult<QList<catalog::ChannelSummaryDto>>> fetchChannelPage(
      qint64 categoryId, int limit, int offset, const QString& sort) = 0;
  virtual toolkit::Future<CatalogResult<EpgBatch>> fetchEpgBatch(const QStringList& epgChannelIds,
                                                                 const QDateTime& start, const QDateTime& end) = 0;
  // The whole category: `limit` is the category's item count.
  virtual toolkit::Future<CatalogResult<QList<catalog::VodSummaryDto>>> fetchVodPage(qint64 categoryId, int limit,
                                                                                     const QString& sort) = 0;
  virtual toolkit::Future<CatalogResult<QList<catalog::SeriesSummaryDto>>> fetchSeriesPage(qint64 categoryId,
                                                                                           int limit,
                                                                                           const QString& sort) = 0;
  // The place of the channel with this stream id of this provider.
  virtual toolkit::Future<CatalogResult<std::optional<catalog::ChannelLocationDto>>> findChannelLocation(
      const QString& providerName, qint64 streamId) = 0;
};

// Over the window's `CatalogWindow` and `CatalogClient`; both are window
// services and outlive the screens.
std::unique_ptr<BrowseCatalog> makeCatalogBrowseCatalog(toolkit::WindowContext& context);

}  // namespace app::browse
