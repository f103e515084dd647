// The browse screens' view of the window's catalogue layer: the registry
// and caches of `CatalogWindow`, the questions through the window's
// `CatalogClient` (which tells failures from empty answers).
#include "browse/browse_catalog.h"

#include "catalog/catalog_client.h"
#include "catalog/catalog_window.h"
#include "window_context/window_context.h"

namespace app::browse {

namespace {

using namespace app::catalog;

// A thin adapter that keeps no catalogue data of its own. Each call looks up the window's layer,
// bootstrap or client afresh through the accessors at the end, so an answer reflects what those
// hold at that moment.
class CatalogBrowseCatalog final : public BrowseCatalog {
 public:
  explicit CatalogBrowseCatalog(toolkit::WindowContext& context) : context_(context) {}

  std::vector<BrowseProvider> providers() const override {
    std::vector<BrowseProvider> list;
    // No provider is filtered out here; a disabled one is listed with `enabled` false, and leaving
    // it out is up to the caller. The four values are copies, so the list does not follow later
    // changes of the registry.
    for (const auto& [name, provider] : layer().service().providers()) {
      const ProviderDetails& d = provider.providerDetail;
      list.push_back({name, d.enabled, d.isM3uProvider(), d.isXtream()});
    }
    return list;
  }
  QList<XChannelHistory> favorites() const override { return layer().service().favorites(); }
  bool sortCategories() const override { return layer().service().sortCategories(); }
  bool sortChannels() const override { return layer().service().sortChannels(); }
  bool sortSeries() const override { return layer().service().sortSeries(); }
  // Asks the layer for its client pointer instead of going through `client()` below, which returns
  // a reference and so could not express that there is none.
  bool hasClient() const override { return layer().client() != nullptr; }

  QList<CategorySummaryDto> liveCategories() const override { return boot().globalCachedCategories; }
  ByProvider<CategorySummaryDto> liveCategoriesByProvider() const override {
    return boot().globalCachedCategoriesByProvider;
  }
  QStringList cachedProviderNames() const override { return boot().globalCachedProviderNames; }
  QList<VodCategorySummaryDto> vodCategories() const override { return boot().globalCachedVodCategories; }
  ByProvider<VodCategorySummaryDto> vodCategoriesByProvider() const override {
    return boot().globalCachedVodCategoriesByProvider;
  }
  QList<SeriesCategorySummaryDto> seriesCategories() const override { return boot().globalCachedSeriesCategories; }
  ByProvider<SeriesCategorySummaryDto> seriesCategoriesByProvider() const override {
    return boot().globalCachedSeriesCategoriesByProvider;
  }
  bool vodSeriesReady() const override { return boot().vodSeriesReady(); }
  bool vodSeriesCategoriesReady() const override { return boot().vodSeriesCategoriesReady(); }
  catalog::ProviderSyncPhase providerSyncPhase(const QString& provider) const override {
    // Replaces the base class's constant `unknown` with the phase the bootstrap has recorded for
    // this provider name.
    return boot().syncStates().phase(provider);
  }
  toolkit::Future<toolkit::Done> preloadTvCategorySummaries() override { return boot().preloadTvCategorySummaries(); }
  toolkit::Future<toolkit::Done> preloadVodSeriesSummaries() override { return boot().preloadVodSeriesSummaries(); }
  toolkit::BroadcastStream<QString>& catalogPhaseStream() override { return boot().catalogPhaseStream(); }
  toolkit::BroadcastStream<QString>& onCategoryUpdate() override { return boot().onCategoryUpdate(); }
  toolkit::BroadcastStream<QString>& onChannelUpdate() override { return boot().onChannelUpdate(); }

  toolkit::Future<CatalogResult<QList<ChannelSummaryDto>>> fetchChannelPage(qint64 categoryId, int limit, int offset,
                                                                            const QString& sort) override {
    // Only the sort order is set; the filter's other fields keep their defaults, so the page is
    // narrowed by category, limit and offset alone.
    CatalogFilter filter;
    filter.sort = sort;
    return client().getChannels(categoryId, limit, offset, filter);
  }
  toolkit::Future<CatalogResult<EpgBatch>> fetchEpgBatch(const QStringList& ids, const QDateTime& start,
                                                         const QDateTime& end) override {
    return client().fetchEpgBatch(ids, start, end);
  }
  toolkit::Future<CatalogResult<QList<VodSummaryDto>>> fetchVodPage(qint64 categoryId, int limit,
                                                                    const QString& sort) override {
    // No offset is passed on, so a limit below the category's item count would cut the list short
    // with no way to ask for the rest.
    return client().getVodItems(categoryId, limit, sort);
  }
  toolkit::Future<CatalogResult<QList<SeriesSummaryDto>>> fetchSeriesPage(qint64 categoryId, int limit,
                                                                          const QString& sort) override {
    return client().getSeriesItems(categoryId, limit, sort);
  }
  toolkit::Future<CatalogResult<std::optional<ChannelLocationDto>>> findChannelLocation(const QString& providerName,
                                                                                        qint64 streamId) override {
    using Answer = CatalogResult<std::optional<ChannelLocationDto>>;
    // The lookup takes two questions in a row, first the provider's id by its name and then the
    // channel's place by that id. The promise ties them into the one future returned below: it is
    // completed either by one of the three early exits or by the second answer.
    toolkit::Promise<Answer> promise;
    CatalogClient* client = &this->client();
    // The first answer may arrive after the client has been destroyed. The `QPointer` then reads
    // null, where the plain pointer would dangle.
    QPointer<CatalogClient> guard(client);
    client->getProviderId(providerName)
        .then(nullptr, [promise, guard, streamId](const CatalogResult<ProviderId>& id) {
          if (!guard) return promise.complete(Answer::failure("client gone"));
          // The error text is carried over because the two results have different value types, so
          // the first one cannot be handed on as it is.
          if (id.isFailure()) return promise.complete(Answer::failure(id.error()));
          // An invalid id means that the question was answered but the name led to no provider.
          // That is an empty result and not a failure, so a screen can tell it from a question
          // that went wrong.
          if (!id.value().isValid()) return promise.complete(Answer::empty());
          guard->findChannelLocation(id.value(), ChannelId(streamId))
              .then(nullptr, [promise](const Answer& answer) { promise.complete(answer); });
        });
    return promise.future();
  }

 private:
  CatalogWindow& layer() const { return CatalogWindow::of(context_); }
  CatalogBootstrap& boot() const { return layer().bootstrap(); }
  CatalogClient& client() const { return CatalogClient::instance(context_); }
  // Not owned; the context must outlive this object, since every accessor above goes through it.
  toolkit::WindowContext& context_;
};

}  // namespace

std::unique_ptr<BrowseCatalog> makeCatalogBrowseCatalog(toolkit::WindowContext& context) {
  return std::make_unique<CatalogBrowseCatalog>(context);
}

}  // namespace app::browse
