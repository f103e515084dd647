/*
 * Answers the browse drawer's catalogue and Plex ports from plain public fields that a test fills
 * directly or through the add...Category builders. Builders store a category summary and, for live
 * and movie categories, its items under the same database id, which is the key the page fetches
 * look up. Fetches answer with futures that are already complete, except channel pages while
 * holdChannelPages is set; those wait for releaseHeld(). Nothing is locked, so the fields and the
 * calls must stay on one thread.
 */
#pragma once
// A scripted catalogue for the browse drawer's tests: providers, cached
// category summaries, channel pages cut from a full channel list per
// category (200 a page), guide batches, movie and series pages, channel
// locations. Every request is recorded; a request can be held (answered by
// the test later) or failed. Plus a recording Plex registry and service.
// GUI thread only.
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QHash>

#include "browse/browse_catalog.h"
#include "browse/plex_ports.h"

namespace app::testing {

class FakeBrowseCatalog : public browse::BrowseCatalog {
 public:
  using Channels = QList<catalog::ChannelSummaryDto>;

  // The fields down to the streams are the answers themselves: getters return them as they stand,
  // so a change shows at the next call, but no update is announced unless the test emits on a
  // stream.
  std::vector<browse::BrowseProvider> providerList;
  QList<catalog::XChannelHistory> favourites;
  bool sortCats = false, sortChans = false, sortSer = false;
  bool client = true;
  QList<catalog::CategorySummaryDto> live;
  QList<catalog::VodCategorySummaryDto> vod;
  QList<catalog::SeriesCategorySummaryDto> seriesCats;
  bool vodReady = true, vodCategoriesReady = true;
  QHash<QString, catalog::ProviderSyncPhase> syncPhases;  // by provider; unknown when absent
  std::map<qint64, Channels> channels;                         // by category database id
  std::map<qint64, QList<catalog::VodSummaryDto>> movies;      // by category database id
  std::map<qint64, QList<catalog::SeriesSummaryDto>> seriesItems;
  std::map<std::pair<QString, qint64>, catalog::ChannelLocationDto> locations;  // (provider, stream id)
  // Handed out by reference through the stream getters; the fake itself emits nothing on them.
  toolkit::BroadcastStream<QString> phases, categoryUpdates, channelUpdates;

  // Scripts.
  bool failChannelPages = false;
  // Checked after failChannelPages, so with both set a request fails at once and is not held.
  bool holdChannelPages = false;
  bool failEpg = false;
  QSet<QString> epgWithEvents;  // guide ids that have an event

  // Records.
  struct PageAsk {
    qint64 categoryId;
    int limit;
    int offset;
  };
  // Filled before the failure check, so failed and held requests are listed too.
  std::vector<PageAsk> pageAsks;
  std::vector<QStringList> epgAsks;
  std::vector<std::pair<QString, qint64>> locationAsks;
  std::vector<int> vodLimits;
  int tvPreloads = 0;
  // Runs parallel to heldPages: entry i of each belongs to the same request, so the two must grow
  // and be cleared together.
  std::vector<toolkit::Promise<catalog::CatalogResult<Channels>>> held;
  std::vector<std::pair<PageAsk, Channels>> heldPages;

  std::vector<browse::BrowseProvider> providers() const override { return providerList; }
  QList<catalog::XChannelHistory> favorites() const override { return favourites; }
  bool sortCategories() const override { return sortCats; }
  bool sortChannels() const override { return sortChans; }
  bool sortSeries() const override { return sortSer; }
  bool hasClient() const override { return client; }
  QList<catalog::CategorySummaryDto> liveCategories() const override { return live; }
  catalog::ByProvider<catalog::CategorySummaryDto> liveCategoriesByProvider() const override { return group(live); }
  // Derived from the live categories, not from providerList: a provider appears once, in order of
  // its first category, and one without live categories is missing.
  QStringList cachedProviderNames() const override {
    QStringList names;
    for (const auto& [name, list] : group(live)) names << name;
    return names;
  }
  QList<catalog::VodCategorySummaryDto> vodCategories() const override { return vod; }
  catalog::ByProvider<catalog::VodCategorySummaryDto> vodCategoriesByProvider() const override { return group(vod); }
  QList<catalog::SeriesCategorySummaryDto> seriesCategories() const override { return seriesCats; }
  catalog::ByProvider<catalog::SeriesCategorySummaryDto> seriesCategoriesByProvider() const override {
    return group(seriesCats);
  }
  bool vodSeriesReady() const override { return vodReady; }
  bool vodSeriesCategoriesReady() const override { return vodCategoriesReady; }
  catalog::ProviderSyncPhase providerSyncPhase(const QString& provider) const override {
    return syncPhases.value(provider, catalog::ProviderSyncPhase::unknown);
  }
  toolkit::Future<toolkit::Done> preloadTvCategorySummaries() override {
    ++tvPreloads;
    return toolkit::Future<toolkit::Done>::ready({});
  }
  toolkit::Future<toolkit::Done> preloadVodSeriesSummaries() override {
    return toolkit::Future<toolkit::Done>::ready({});
  }
  toolkit::BroadcastStream<QString>& catalogPhaseStream() override { return phases; }
  toolkit::BroadcastStream<QString>& onCategoryUpdate() override { return categoryUpdates; }
  toolkit::BroadcastStream<QString>& onChannelUpdate() override { return channelUpdates; }

  // Cuts the page from the full list: with 450 channels and a limit of 200, offset 400 gives the
  // last 50 and offset 600 gives an empty page. An unknown category id is answered as an empty
  // page, not as a failure. The second argument of answered() tells whether this page is empty.
  toolkit::Future<catalog::CatalogResult<Channels>> fetchChannelPage(qint64 id, int limit, int offset,
                                                                     const QString&) override {
    pageAsks.push_back({id, limit, offset});
    using R = catalog::CatalogResult<Channels>;
    if (failChannelPages) return toolkit::Future<R>::ready(R::failure("page down"));
    const Channels all = channels.count(id) ? channels.at(id) : Channels{};
    const Channels page = all.mid(offset, limit);
    if (holdChannelPages) {
      toolkit::Promise<R> promise;
      // The stored copy is what releaseHeld() completes, so this relies on copies of a Promise
      // sharing one state with the future returned below.
      held.push_back(promise);
      // The page is cut now, so changes to `channels` made while the request waits do not reach
      // its answer.
      heldPages.push_back({{id, limit, offset}, page});
      return promise.future();
    }
    return toolkit::Future<R>::ready(R::answered(page, page.isEmpty()));
  }
  // Completes the held requests in the order they were asked. It leaves holdChannelPages as it is,
  // so later requests are held again until the test clears the flag.
  void releaseHeld() {
    for (size_t i = 0; i < held.size(); ++i)
      held[i].complete(catalog::CatalogResult<Channels>::answered(heldPages[i].second, heldPages[i].second.isEmpty()));
    held.clear();
    heldPages.clear();
  }
  // The time range is ignored. Ids outside epgWithEvents are left out of the batch rather than
  // given an empty list, and each id that is present gets one default-constructed event.
  toolkit::Future<catalog::CatalogResult<browse::EpgBatch>> fetchEpgBatch(const QStringList& ids, const QDateTime&,
                                                                          const QDateTime&) override {
    epgAsks.push_back(ids);
    using R = catalog::CatalogResult<browse::EpgBatch>;
    if (failEpg) return toolkit::Future<R>::ready(R::failure("batch down"));
    browse::EpgBatch batch;
    for (const QString& id : ids) {
      if (!epgWithEvents.contains(id)) continue;
      catalog::EpgEventDto event;
      batch.insert(id, {event});
    }
    return toolkit::Future<R>::ready(R::answered(batch, batch.isEmpty()));
  }
  // Only the limit is recorded, not the category. The empty flag describes the whole category, not
  // the cut, unlike in fetchChannelPage.
  toolkit::Future<catalog::CatalogResult<QList<catalog::VodSummaryDto>>> fetchVodPage(qint64 id, int limit,
                                                                                      const QString&) override {
    vodLimits.push_back(limit);
    const auto all = movies.count(id) ? movies.at(id) : QList<catalog::VodSummaryDto>{};
    return toolkit::Future<catalog::CatalogResult<QList<catalog::VodSummaryDto>>>::ready(
        catalog::CatalogResult<QList<catalog::VodSummaryDto>>::answered(all.mid(0, limit), all.isEmpty()));
  }
  toolkit::Future<catalog::CatalogResult<QList<catalog::SeriesSummaryDto>>> fetchSeriesPage(qint64 id, int limit,
                                                                                            const QString&) override {
    const auto all = seriesItems.count(id) ? seriesItems.at(id) : QList<catalog::SeriesSummaryDto>{};
    return toolkit::Future<catalog::CatalogResult<QList<catalog::SeriesSummaryDto>>>::ready(
        catalog::CatalogResult<QList<catalog::SeriesSummaryDto>>::answered(all.mid(0, limit), all.isEmpty()));
  }
  // An unknown (provider, stream id) pair gives R::empty(), which is a completed answer and not a
  // failed request.
  toolkit::Future<catalog::CatalogResult<std::optional<catalog::ChannelLocationDto>>> findChannelLocation(
      const QString& provider, qint64 streamId) override {
    locationAsks.push_back({provider, streamId});
    using R = catalog::CatalogResult<std::optional<catalog::ChannelLocationDto>>;
    auto it = locations.find({provider, streamId});
    if (it == locations.end()) return toolkit::Future<R>::ready(R::empty());
    return toolkit::Future<R>::ready(R::of(it->second));
  }

  // ---- building the catalogue ----
  void addProvider(const QString& name, bool xtream = true) { providerList.push_back({name, true, !xtream, xtream}); }
  // A live category of `count` channels named "<name> <i>" with guide ids.
  qint64 addLiveCategory(const QString& provider, const QString& pcid, const QString& name, int count,
                         qint64 firstStreamId = 1000) {
    catalog::CategorySummaryDto c;
    // One counter serves live, movie and series categories, so an id is never shared between the
    // kinds.
    c.id = nextId++;
    c.providerName = provider;
    c.providerCategoryId = pcid;
    c.name = name;
    c.channelCount = count;
    live.append(c);
    Channels list;
    for (int i = 0; i < count; ++i) {
      catalog::ChannelSummaryDto ch;
      // Ids stay unique across categories while a category has at most 10000 channels: the fifth
      // channel of category 3 gets 30004.
      ch.id = c.id * 10000 + i;
      ch.providerName = provider;
      ch.providerCategoryId = pcid;
      // Two categories of one provider that both keep the default start share stream ids 1000,
      // 1001 and so on; pass another firstStreamId where a lookup by stream must tell them apart.
      ch.sourceStreamId = firstStreamId + i;
      ch.name = QString("%1 %2").arg(name).arg(i + 1);
      // Names and guide ids count from 1 while database ids count from 0: category "News" of
      // provider "Acme" starts with "News 1" and guide id "news-1.acme".
      ch.epgChannelId = QString("%1-%2.%3").arg(name.toLower()).arg(i + 1).arg(provider.toLower());
      list.append(ch);
    }
    channels[c.id] = list;
    return c.id;
  }
  qint64 addVodCategory(const QString& provider, const QString& pcid, const QString& name, int count) {
    catalog::VodCategorySummaryDto c;
    c.id = nextId++;
    c.providerName = provider;
    c.providerCategoryId = pcid;
    c.name = name;
    c.itemCount = count;
    vod.append(c);
    QList<catalog::VodSummaryDto> list;
    for (int i = 0; i < count; ++i) {
      catalog::VodSummaryDto m;
      // Unique for up to 1000 movies a category: the third movie of category 2 gets 2002. Its
      // stream id is 502, and stream ids restart at 500 in every category.
      m.id = c.id * 1000 + i;
      m.providerName = provider;
      m.providerCategoryId = pcid;
      m.sourceStreamId = 500 + i;
      m.title = QString("%1 Movie %2").arg(name).arg(i + 1);
      list.append(m);
    }
    movies[c.id] = list;
    return c.id;
  }
  // Adds the summary only. `count` sets itemCount but creates no series, so fetchSeriesPage
  // answers an empty list until the test fills seriesItems under the returned id.
  qint64 addSeriesCategory(const QString& provider, const QString& pcid, const QString& name, int count) {
    catalog::SeriesCategorySummaryDto c;
    c.id = nextId++;
    c.providerName = provider;
    c.providerCategoryId = pcid;
    c.name = name;
    c.itemCount = count;
    seriesCats.append(c);
    return c.id;
  }
  qint64 nextId = 1;

 private:
  // Groups by provider name in order of first appearance, keeping the list's order inside each
  // group: categories of A, B, A become A with two entries, then B with one. The search is linear,
  // which suits the short lists of a test.
  template <typename T>
  static catalog::ByProvider<T> group(const QList<T>& list) {
    catalog::ByProvider<T> groups;
    for (const T& c : list) {
      auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == c.providerName; });
      if (it == groups.end()) {
        groups.push_back({c.providerName, {c}});
      } else {
        it->second.append(c);
      }
    }
    return groups;
  }
};

// `list` is returned whether or not ensureInitialized() was called; the counter rises on every
// call, so repeated initialisation is visible.
class FakePlexRegistry : public browse::PlexRegistryPort {
 public:
  std::vector<browse::PlexRegistryEntry> list;
  int initialisations = 0;
  toolkit::Future<toolkit::Done> ensureInitialized() override {
    ++initialisations;
    return toolkit::Future<toolkit::Done>::ready({});
  }
  std::vector<browse::PlexRegistryEntry> entries() const override { return list; }
};

// `fail` affects fetchServers() only. `saved` is returned for whichever server is asked about.
class FakePlexService : public browse::PlexServicePort {
 public:
  QList<browse::PlexServer> servers;
  std::optional<QString> saved;
  bool fail = false;
  toolkit::Future<QList<browse::PlexServer>> fetchServers() override {
    if (fail) return toolkit::Future<QList<browse::PlexServer>>::failed({toolkit::FutureError::Kind::Failed, "offline"});
    return toolkit::Future<QList<browse::PlexServer>>::ready(servers);
  }
  std::optional<QString> getSavedConnectionUri(const QString&) const override { return saved; }
};

}  // namespace app::testing
