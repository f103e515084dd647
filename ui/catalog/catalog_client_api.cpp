/*
 * Puts the window's `CatalogClient` behind the `CatalogApi` interface. The adapter forwards each
 * call and `answered` turns the three-way `CatalogResult` into a plain future, so a caller sees a
 * failure as a failed future and an empty answer as an ordinary value. The starter keeps one
 * adapter per window in a window service, lets the caller attach its event listener, and only then
 * starts the client. The future it returns yields the adapter, not the client.
 */
#include "catalog/catalog_client_api.h"

#include "catalog/catalog_client.h"
#include "window_context/window_context.h"

namespace app::catalog {
namespace {

using toolkit::Done;
using toolkit::Future;
using toolkit::FutureError;

// A failed question fails the future; an answer, empty or not, is its value.
template <typename T>
Future<T> answered(const Future<CatalogResult<T>>& result) {
  toolkit::Promise<T> promise;
  result.then(
      nullptr,
      [promise](const CatalogResult<T>& r) {
        // The error text moves into the future, so callers learn of a failure only through their
        // failure handler.
        if (r.isFailure()) return promise.fail(r.error().toStdString());
        // Empty and Value both end here: an unknown provider name, for example, arrives as an
        // invalid id and not as an error.
        promise.complete(r.value());
      },
      [promise](const FutureError& e) { promise.fail(e); });
  return promise.future();
}

class CatalogClientApi : public CatalogApi {
 public:
  explicit CatalogClientApi(CatalogClient& client) : client_(client) {}

  Future<Done> updateProviders(const ProviderList& providers) override {
    // The count of accepted providers is dropped, so completion says only that all were sent, not
    // that the core took them.
    return client_.updateProviders(providers).map([](const int&) { return Done{}; });
  }
  void noteProvidersInCore(const ProviderList& providers) override { client_.noteProvidersInCore(providers); }
  Future<ProviderId> saveProvider(const ProviderDetails& details) override {
    return answered(client_.saveProvider(details));
  }
  Future<bool> refreshCatalog(bool force) override { return client_.refreshCatalog(force); }
  Future<ProviderId> getProviderId(const QString& name) override { return answered(client_.getProviderId(name)); }
  Future<QJsonArray> fetchFavorites() override { return answered(client_.fetchFavorites(ContentType::Live)); }
  Future<QJsonObject> fetchFilters(ProviderId provider) override { return answered(client_.fetchFilters(provider)); }
  Future<QJsonObject> fetchSummaries(const QString& sort) override { return answered(client_.fetchSummaries(sort)); }
  Future<QList<CategorySummaryDto>> fetchCategories(const QString& sort) override {
    // The adult and hidden switches keep their default of false; only the sort order can be chosen
    // through this interface.
    CatalogFilter filter;
    filter.sort = sort;
    return answered(client_.fetchCategories(filter));
  }
  Future<QList<VodCategorySummaryDto>> fetchVodCategories(const QString& sort) override {
    return answered(client_.fetchVodCategories(sort));
  }
  Future<QList<SeriesCategorySummaryDto>> fetchSeriesCategories(const QString& sort) override {
    return answered(client_.fetchSeriesCategories(sort));
  }
  Future<QList<EpgCoverageSummaryDto>> getEpgCoverage() override { return answered(client_.getEpgCoverage()); }
  Future<QList<VodSummaryDto>> fetchVodPage(qint64 categoryId, int limit, const QString& sort) override {
    return answered(client_.fetchVodPage(categoryId, limit, sort));
  }
  Future<QList<SeriesSummaryDto>> fetchSeriesPage(qint64 categoryId, int limit, const QString& sort) override {
    return answered(client_.fetchSeriesPage(categoryId, limit, sort));
  }
  Future<std::optional<ChannelLocationDto>> findChannelLocation(ProviderId provider, ChannelId channel) override {
    return answered(client_.findChannelLocation(provider, channel));
  }
  toolkit::Subscription subscribeEvents(const QObject* guard, std::function<void(const QJsonValue&)> listener) override {
    return client_.events().subscribe(guard, std::move(listener));
  }

 private:
  CatalogClient& client_;
};

// The window's one adapter, made with the first start.
struct CatalogClientApiHolder {
  std::unique_ptr<CatalogClientApi> api;
};

}  // namespace

CatalogWindow::ClientStarter defaultClientStarter(toolkit::WindowContext& context) {
  toolkit::WindowContext* window = &context;
  return [window](const ProviderList& providers, const std::function<void(CatalogApi*)>& listen) -> Future<CatalogApi*> {
    auto& holder = window->service<CatalogClientApiHolder>();
    if (!holder.api) holder.api = std::make_unique<CatalogClientApi>(CatalogClient::instance(*window));
    CatalogApi* api = holder.api.get();
    // The listener is attached before the start opens the event socket and posts the providers, so
    // events caused by the start itself are not missed.
    if (listen) listen(api);
    // The adapter exists before the start completes; a second call reuses it and only runs the
    // start again with the new list.
    return CatalogClient::startForProviders(*window, providers).map([api](CatalogClient* const&) { return api; });
  };
}

}  // namespace app::catalog
