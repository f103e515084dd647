#pragma once
// What the catalogue layer (the catalog service, the bootstrap's preloads,
// channel location and the home shell's grid) asks of the window's catalogue
// client, each call as the smallest question it needs.
//
// A failure is not an empty answer: every future fails when the request did
// not get a usable answer (transport trouble, a status other than 200, a body
// that does not decode), and completes with a value, possibly empty, only
// when the core answered. Callers keep what they hold on a failure.
//
// The window's client sits behind it (`CatalogClientApi`); tests give a
// scripted one. GUI thread only; the object must outlive the futures'
// continuations only in the sense that they hold no reference to it.
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include "future/future.h"
#include "notify/broadcast_stream.h"
#include "records/catalog_details.h"
#include "records/catalog_ids.h"
#include "records/catalog_summaries.h"
#include "records/epg_records.h"
#include "records/provider_details.h"

namespace app::catalog {

// Providers by name, in the registry's order.
using ProviderList = std::vector<std::pair<QString, ProviderDetails>>;

class CatalogApi {
 public:
  virtual ~CatalogApi() = default;

  // One POST per provider; completes when all were sent.
  virtual toolkit::Future<toolkit::Done> updateProviders(const ProviderList& providers) = 0;
  // The providers as the core's store holds them, read back by the window:
  // not to be posted again.
  virtual void noteProvidersInCore(const ProviderList& providers) { (void)providers; }
  // One POST: the core adds the provider or overlays its stored row, and
  // queues its sync when it is enabled. The row's id; fails with the core's
  // reason when it did not store it.
  virtual toolkit::Future<ProviderId> saveProvider(const ProviderDetails& details) = 0;
  // True only when every trigger was answered 200.
  virtual toolkit::Future<bool> refreshCatalog(bool force) = 0;
  virtual toolkit::Future<ProviderId> getProviderId(const QString& name) = 0;

  virtual toolkit::Future<QJsonArray> fetchFavorites() = 0;
  virtual toolkit::Future<QJsonObject> fetchFilters(ProviderId provider) = 0;

  // `sort` is "alpha" or empty.
  virtual toolkit::Future<QJsonObject> fetchSummaries(const QString& sort) = 0;
  virtual toolkit::Future<QList<CategorySummaryDto>> fetchCategories(const QString& sort) = 0;
  virtual toolkit::Future<QList<VodCategorySummaryDto>> fetchVodCategories(const QString& sort) = 0;
  virtual toolkit::Future<QList<SeriesCategorySummaryDto>> fetchSeriesCategories(const QString& sort) = 0;
  virtual toolkit::Future<QList<EpgCoverageSummaryDto>> getEpgCoverage() = 0;
  virtual toolkit::Future<QList<VodSummaryDto>> fetchVodPage(qint64 categoryId, int limit, const QString& sort) = 0;
  virtual toolkit::Future<QList<SeriesSummaryDto>> fetchSeriesPage(qint64 categoryId, int limit,
                                                                   const QString& sort) = 0;

  // None when the core knows no such channel of that provider.
  virtual toolkit::Future<std::optional<ChannelLocationDto>> findChannelLocation(ProviderId provider,
                                                                                 ChannelId channel) = 0;

  // Every event of the core's progress socket from now on, decoded.
  [[nodiscard]] virtual toolkit::Subscription subscribeEvents(const QObject* guard,
                                                              std::function<void(const QJsonValue&)> listener) = 0;
};

}  // namespace app::catalog
