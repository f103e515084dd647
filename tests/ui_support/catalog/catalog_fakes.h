/*
 * Plays the store and the API that the catalogue layer talks to, with public fields as both script
 * and record. Most reads go through answer(), which turns an optional field into a completed or a
 * failed future, so a test injects an error by clearing the field. Writes are appended to vectors,
 * and in the store setLiveFavorite() and setSetting() also change what later reads return. Futures
 * come back already complete, except API summaries and categories while a test holds them with a
 * promise of its own.
 */
#pragma once
// Scripted stand-ins for the catalogue layer's two peers: the core's stores
// behind the worker (`FakeCatalogStore`) and the catalogue client
// (`FakeCatalogApi`). Each call is counted; each answer is a value or a
// failure set by the test. GUI thread only.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantList>

#include "catalog/catalog_store.h"
#include "records/catalog_api.h"

namespace app::catalog::testing {

// Only a missing value fails: an optional holding an empty list is a successful answer. `what`
// names the failed call in the error text.
template <typename T>
toolkit::Future<T> answer(const std::optional<T>& value, const char* what) {
  if (value) return toolkit::Future<T>::ready(*value);
  return toolkit::Future<T>::failed({toolkit::FutureError::Kind::Failed, std::string(what) + " failed"});
}

class FakeCatalogStore : public CatalogStore {
 public:
  // Reported by workerReady() and nothing more; the other calls answer the same when it is false.
  bool ready = true;
  std::optional<QVariantList> providerRows = QVariantList{};  // none: the read fails
  bool syncFails = false;
  // Provider name to database id. getProviderId() reads it forwards and setLiveFavorite() searches
  // it backwards for the name.
  std::map<QString, std::int64_t> ids;
  // Clearing this makes both the read and setLiveFavorite() fail.
  std::optional<QVariantList> favourites = QVariantList{};
  std::map<QString, QString> settings;
  std::optional<QJsonObject> coverage = QJsonObject{};

  std::vector<QJsonArray> synced;
  std::vector<std::int64_t> pruned;
  std::vector<std::tuple<std::int64_t, std::int64_t, bool>> hiddenItems;
  std::vector<std::tuple<std::int64_t, QString, QString, bool>> hiddenCategories;
  int listCalls = 0;

  bool workerReady() const override { return ready; }
  toolkit::Future<QVariantList> listProviders() override {
    ++listCalls;
    return answer(providerRows, "listProviders");
  }
  toolkit::Future<toolkit::Done> syncProviders(const QString& json) override {
    // Recorded before the failure check, so a refused sync is listed too. Text that is not a JSON
    // array is recorded as an empty array.
    synced.push_back(QJsonDocument::fromJson(json.toUtf8()).array());
    if (syncFails) return toolkit::Future<toolkit::Done>::failed({toolkit::FutureError::Kind::Failed, "sync failed"});
    return toolkit::Future<toolkit::Done>::ready({});
  }
  // An unknown name completes with -1 rather than failing.
  toolkit::Future<std::int64_t> getProviderId(const QString& name) override {
    auto found = ids.find(name);
    return toolkit::Future<std::int64_t>::ready(found == ids.end() ? -1 : found->second);
  }
  void pruneProvider(std::int64_t id) override { pruned.push_back(id); }
  void setItemHidden(std::int64_t provider, std::int64_t stream, bool hidden) override {
    hiddenItems.emplace_back(provider, stream, hidden);
  }
  void setCategoryHidden(std::int64_t provider, const QString& type, const QString& name, bool hidden) override {
    hiddenCategories.emplace_back(provider, type, name, hidden);
  }
  toolkit::Future<QVariantList> getLiveFavorites() override { return answer(favourites, "getFavorites"); }
  // Kept in `favourites` as the core's list would hold it, newest first.
  toolkit::Future<toolkit::Done> setLiveFavorite(std::int64_t provider, std::int64_t stream, const QString& name,
                                                 const QString& logo, bool favourite) override {
    if (!favourites) return toolkit::Future<toolkit::Done>::failed({toolkit::FutureError::Kind::Failed, "no store"});
    // Stays empty when no entry in `ids` has this provider id; the favourite is stored all the
    // same.
    QString providerName;
    for (const auto& [known, id] : ids)
      if (id == provider) providerName = known;
    // Any old row for this provider and stream is removed first, whichever way the flag goes.
    // Setting an existing favourite again therefore moves it to the front instead of duplicating
    // it: B set on [A, B] gives [B, A]. Clearing one that is not there changes nothing.
    favourites->erase(std::remove_if(favourites->begin(), favourites->end(),
                                     [&](const QVariant& row) {
                                       const QVariantMap map = row.toMap();
                                       return map.value("provider_id").toLongLong() == provider &&
                                              map.value("stream_id").toLongLong() == stream;
                                     }),
                      favourites->end());
    if (favourite) {
      // The explicit qint64 matters because std::int64_t is `long` on some platforms, a type
      // QVariant has no constructor for.
      favourites->prepend(QVariantMap{{"provider_id", QVariant::fromValue<qint64>(provider)},
                                      {"provider_name", providerName},
                                      {"type", "live"},
                                      {"stream_id", QVariant::fromValue<qint64>(stream)},
                                      {"name", name},
                                      {"logo", logo}});
    }
    return toolkit::Future<toolkit::Done>::ready({});
  }
  toolkit::Future<bool> getBoolSetting(const QString& key, bool fallback) override {
    auto found = settings.find(key);
    if (found == settings.end()) return toolkit::Future<bool>::ready(fallback);
    // The match is exact: a stored "TRUE" or "yes" reads as false. The fallback covers only a
    // missing key, not an odd value.
    return toolkit::Future<bool>::ready(found->second == "true" || found->second == "1");
  }
  toolkit::Future<toolkit::Done> setSetting(const QString& key, const QString& value) override {
    settings[key] = value;
    return toolkit::Future<toolkit::Done>::ready({});
  }
  toolkit::Future<QJsonObject> epgCoverage() override { return answer(coverage, "epgCoverage"); }
};

// Every answer is optional: none makes the call fail.
class FakeCatalogApi : public CatalogApi {
 public:
  std::optional<QJsonArray> favourites;
  std::optional<QJsonObject> filters;
  std::optional<QJsonObject> summaries;
  std::optional<QList<CategorySummaryDto>> categories;
  std::optional<QList<VodCategorySummaryDto>> vodCategories;
  std::optional<QList<SeriesCategorySummaryDto>> seriesCategories;
  std::optional<QList<EpgCoverageSummaryDto>> coverage;
  std::optional<QList<VodSummaryDto>> vodPage;
  std::optional<QList<SeriesSummaryDto>> seriesPage;
  std::map<QString, std::int64_t> ids;
  // Two levels: an empty outer optional fails the lookup, while an outer value holding an empty
  // inner one succeeds and reports that there is no such channel.
  std::optional<std::optional<ChannelLocationDto>> location;
  // When set, category requests wait for this promise.
  std::optional<toolkit::Promise<QList<CategorySummaryDto>>> heldCategories;
  // When set, summaries requests wait for this promise.
  std::optional<toolkit::Promise<QJsonObject>> heldSummaries;

  std::vector<ProviderList> posted;
  std::vector<ProviderDetails> saved;  // by saveProvider, in order
  std::optional<QString> saveRefusal;  // set: saveProvider fails with it
  int refreshes = 0;
  // Keyed by the short names passed to count(), such as "favorites" or "vodPage", not by method
  // names. Provider updates, saves, refreshes and location lookups are not in here; they have
  // records of their own.
  std::map<std::string, int> calls;
  std::vector<std::pair<ProviderId, ChannelId>> locationQueries;
  // The test emits here to play the server's event feed; subscribeEvents() attaches listeners to
  // it.
  toolkit::BroadcastStream<QJsonValue> events;

  std::vector<ProviderList> noted;  // by noteProvidersInCore, in order
  void noteProvidersInCore(const ProviderList& providers) override { noted.push_back(providers); }
  toolkit::Future<toolkit::Done> updateProviders(const ProviderList& providers) override {
    posted.push_back(providers);
    return toolkit::Future<toolkit::Done>::ready({});
  }
  // The new id is the number of attempts so far, refused ones included: after one refusal, the
  // next save that succeeds gets 2. `ids` is not updated, so getProviderId() does not learn of the
  // saved provider.
  toolkit::Future<ProviderId> saveProvider(const ProviderDetails& details) override {
    saved.push_back(details);
    if (saveRefusal)
      return toolkit::Future<ProviderId>::failed({toolkit::FutureError::Kind::Failed, saveRefusal->toStdString()});
    return toolkit::Future<ProviderId>::ready(ProviderId(static_cast<std::int64_t>(saved.size())));
  }
  toolkit::Future<bool> refreshCatalog(bool) override {
    ++refreshes;
    return toolkit::Future<bool>::ready(true);
  }
  toolkit::Future<ProviderId> getProviderId(const QString& name) override {
    auto found = ids.find(name);
    return toolkit::Future<ProviderId>::ready(ProviderId(found == ids.end() ? -1 : found->second));
  }
  // The comma operator counts the call first and then returns the answer, so failed calls are
  // counted as well.
  toolkit::Future<QJsonArray> fetchFavorites() override { return count("favorites"), answer(favourites, "favorites"); }
  toolkit::Future<QJsonObject> fetchFilters(ProviderId) override { return count("filters"), answer(filters, "filters"); }
  toolkit::Future<QJsonObject> fetchSummaries(const QString&) override {
    count("summaries");
    // A held promise takes precedence over `summaries`, which is then not read; the test completes
    // the promise with the value it wants. The request is already counted, so a test can see that
    // it is waiting.
    if (heldSummaries) return heldSummaries->future();
    return answer(summaries, "summaries");
  }
  toolkit::Future<QList<CategorySummaryDto>> fetchCategories(const QString&) override {
    count("categories");
    // As with summaries, every request made during the hold gets its future from this one promise.
    if (heldCategories) return heldCategories->future();
    return answer(categories, "categories");
  }
  toolkit::Future<QList<VodCategorySummaryDto>> fetchVodCategories(const QString&) override {
    return count("vodCategories"), answer(vodCategories, "vodCategories");
  }
  toolkit::Future<QList<SeriesCategorySummaryDto>> fetchSeriesCategories(const QString&) override {
    return count("seriesCategories"), answer(seriesCategories, "seriesCategories");
  }
  toolkit::Future<QList<EpgCoverageSummaryDto>> getEpgCoverage() override {
    return count("coverage"), answer(coverage, "coverage");
  }
  // Category, limit and filter are ignored: the whole scripted list comes back, uncut, for any
  // category.
  toolkit::Future<QList<VodSummaryDto>> fetchVodPage(qint64, int, const QString&) override {
    return count("vodPage"), answer(vodPage, "vodPage");
  }
  toolkit::Future<QList<SeriesSummaryDto>> fetchSeriesPage(qint64, int, const QString&) override {
    return count("seriesPage"), answer(seriesPage, "seriesPage");
  }
  toolkit::Future<std::optional<ChannelLocationDto>> findChannelLocation(ProviderId provider,
                                                                         ChannelId channel) override {
    // Recorded even when the lookup then fails.
    locationQueries.emplace_back(provider, channel);
    return answer(location, "location");
  }
  toolkit::Subscription subscribeEvents(const QObject* guard,
                                        std::function<void(const QJsonValue&)> listener) override {
    return events.subscribe(guard, std::move(listener));
  }

  // Uses find() so that asking about a name adds no zero entry to `calls`.
  int callsOf(const std::string& name) const {
    auto found = calls.find(name);
    return found == calls.end() ? 0 : found->second;
  }

 private:
  void count(const std::string& name) { ++calls[name]; }
};

}  // namespace app::catalog::testing
