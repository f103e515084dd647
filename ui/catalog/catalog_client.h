#pragma once
// The UI's one client of the core's management API ("/api/v1" on the local
// server) and of its event socket "/ws": every catalogue question of a window
// becomes one HTTP request, decoded defensively into the catalogue records.
//
// Results: every query answers a `CatalogResult` and never fails its future:
// value, empty answer and failure are told apart (catalog_result.h); each
// failure logs one line beginning "CatalogClient: ", except a status other
// than 200, which fails silently. Time-outs: 8 s for every request unless
// named otherwise (sync triggers and guide batches 30 s, series details 35 s,
// since the core fetches those from the panel with its own 15 s bound).
//
// Sharing and caches: identical category, channel, movie, series and summary
// questions in flight share one request; categories and summaries answered
// with content are reused for 30 s (an empty answer or a failure leaves the
// older entry as it is); the guide coverage for 30 s; guide windows for 60 s
// (see `fetchEpgWindowByEpgChannelId`). Nothing is evicted; a newer answer
// replaces an entry. Cached answers are shared values (implicitly shared Qt
// containers), never edited in place.
//
// Ownership: one client per window (`instance(context)`, a WindowContext
// service made on the window's RestClient, clock and local proxy manager);
// it owns its WebSocket and its caches. Whatever is given to the test
// constructor must outlive the client. GUI-thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QLocale>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include "clock/clock.h"
#include "future/future.h"
#include "future/single_flight.h"
#include "notify/broadcast_stream.h"
#include "records/catalog_details.h"
#include "records/catalog_ids.h"
#include "records/catalog_result.h"
#include "records/catalog_summaries.h"
#include "records/content_type.h"
#include "records/epg_records.h"
#include "records/free_streams_result_dto.h"
#include "records/provider_details.h"
#include "rest/rest_client.h"

namespace toolkit {
class WindowContext;
class WebSocketClient;
}  // namespace toolkit

namespace app::catalog {

// Providers by name, in the order they are posted.
using ProviderList = std::vector<std::pair<QString, ProviderDetails>>;
// Guide events per guide channel id.
using EpgBatch = QHash<QString, QList<EpgEventDto>>;

// Which rows a category or channel question includes and how they are
// ordered: `sort` is "alpha" or empty (the core's stored order).
struct CatalogFilter {
  bool includeAdult = false;
  bool includeHidden = false;
  QString sort;
};

class CatalogClient : public QObject {
  Q_OBJECT
 public:
  // The server's port; asked anew before every request (the local proxy
  // manager starts the server on first use).
  using PortSource = std::function<toolkit::Future<int>()>;

  static constexpr toolkit::Millis kRequestTimeout{8000};
  static constexpr toolkit::Millis kTriggerTimeout{30000};
  // The core gives a playlist's server 60 s.
  static constexpr toolkit::Millis kPlaylistTestTimeout{70000};
  static constexpr toolkit::Millis kEpgBatchTimeout{30000};
  static constexpr toolkit::Millis kSeriesDetailsTimeout{35000};
  static constexpr toolkit::Millis kResultCacheAge{30000};
  static constexpr toolkit::Millis kEpgCacheAge{60000};
  static constexpr toolkit::Millis kEpgQuietPeriod{200};
  static constexpr toolkit::Millis kEpgBatchMaxWait{1000};
  static constexpr toolkit::Millis kEpgRequestTimeout{35000};

  // The window's client, made on first use.
  static CatalogClient& instance(toolkit::WindowContext& context);

  explicit CatalogClient(toolkit::WindowContext& context);
  CatalogClient(toolkit::RestClient& rest, toolkit::Clock& clock, PortSource port, QObject* parent = nullptr);
  ~CatalogClient() override;

  // ---- start-up and maintenance ----

  // The start-up's entry: makes sure the local server runs, opens "/ws"
  // and posts the providers, but those this client already gave the core
  // with the same details (the start-up starts again whenever the list
  // changed). Completes with the client (never fails).
  static toolkit::Future<CatalogClient*> startForProviders(toolkit::WindowContext& context,
                                                           const ProviderList& providers);
  // The same on this client.
  toolkit::Future<toolkit::Done> start(const ProviderList& providers);

  // One JSON value per text frame received on "/ws" (objects, and arrays
  // when a frame holds one); opens the socket when none is open. Every
  // subscriber hears every later event, also after a reconnection.
  toolkit::BroadcastStream<QJsonValue>& events();
  // Opens "/ws" unless a connection is open or opening; completes once the
  // attempt has been made (opened or not).
  toolkit::Future<toolkit::Done> connect();
  bool isConnected() const;

  // POSTs every provider, one at a time, with its kind, its switches (M3U8,
  // adult filter, movies and series, guide) and its tuner device id; the
  // core adds it or overlays the stored row of the same name and kind.
  // Completes when all were sent; the count of providers the core accepted
  // (status 200) is the value.
  toolkit::Future<int> updateProviders(const ProviderList& providers);
  // Providers read back from the core's store as they stand there: a later
  // start does not post them again (which would queue their sync anew).
  void noteProvidersInCore(const ProviderList& providers);
  // POSTs one provider as `updateProviders` does; the core's id of its row
  // once stored (the core then syncs it when it is enabled). A refusal
  // ("success" false, or no row) is a failure with the core's reason.
  toolkit::Future<CatalogResult<ProviderId>> saveProvider(const ProviderDetails& details);
  // Asks the core whether `url` serves an M3U playlist; the core reads it
  // only up to its first entry (POST "/playlist/test"). The answer's object:
  // "status" (0 when no answer came, then "error"), "entry", "length".
  toolkit::Future<CatalogResult<QJsonObject>> testPlaylist(const QString& url, const QMap<QString, QString>& headers);
  // Asks the core to sync all providers (no names) or the named ones (POST
  // "/sync/trigger"). True only when every trigger was answered 200; a name
  // the core does not know, or a failed provider lookup, makes it false.
  toolkit::Future<bool> refreshCatalog(bool force, const QStringList& providerNames = {});
  // The core's id of the first provider with exactly this name; an invalid
  // id (Empty) when none has it.
  toolkit::Future<CatalogResult<ProviderId>> getProviderId(const QString& name);

  // ---- categories and pages ----

  // `type` is the content kind; the question goes out as "live", "vod" or
  // "series".
  toolkit::Future<CatalogResult<QList<CategorySummaryDto>>> getCategories(ContentType type,
                                                                          const CatalogFilter& filter);
  toolkit::Future<CatalogResult<QList<CategorySummaryDto>>> fetchCategories(const CatalogFilter& filter = {});
  toolkit::Future<CatalogResult<QList<VodCategorySummaryDto>>> fetchVodCategories(const QString& sort = {});
  toolkit::Future<CatalogResult<QList<SeriesCategorySummaryDto>>> fetchSeriesCategories(const QString& sort = {});

  toolkit::Future<CatalogResult<QList<ChannelSummaryDto>>> getChannels(qint64 categoryId, int limit, int offset,
                                                                       const CatalogFilter& filter = {});
  toolkit::Future<CatalogResult<QList<ChannelSummaryDto>>> fetchChannelPage(qint64 categoryId, int limit, int offset,
                                                                            const CatalogFilter& filter = {}) {
    return getChannels(categoryId, limit, offset, filter);
  }
  // Always the first page, hidden and adult items left out.
  toolkit::Future<CatalogResult<QList<VodSummaryDto>>> getVodItems(qint64 categoryId, int limit,
                                                                   const QString& sort = {});
  toolkit::Future<CatalogResult<QList<VodSummaryDto>>> fetchVodPage(qint64 categoryId, int limit,
                                                                    const QString& sort = {}) {
    return getVodItems(categoryId, limit, sort);
  }
  toolkit::Future<CatalogResult<QList<SeriesSummaryDto>>> getSeriesItems(qint64 categoryId, int limit,
                                                                         const QString& sort = {});
  toolkit::Future<CatalogResult<QList<SeriesSummaryDto>>> fetchSeriesPage(qint64 categoryId, int limit,
                                                                          const QString& sort = {}) {
    return getSeriesItems(categoryId, limit, sort);
  }
  // The summaries route's object as it came ("live", "vod", "series").
  toolkit::Future<CatalogResult<QJsonObject>> fetchSummaries(const QString& sort = {});

  // ---- search, details, location ----

  // `contentTypes` are the search kinds ("channels", "vod", "series"); none
  // means every kind.
  toolkit::Future<CatalogResult<SearchAllResult>> searchAll(const QStringList& contentTypes, int limit,
                                                            const QString& query);
  toolkit::Future<CatalogResult<QList<VodSummaryDto>>> searchVod(const QString& text);
  toolkit::Future<CatalogResult<QList<SeriesSummaryDto>>> searchSeries(const QString& text);

  // By the core's id or the provider's series id.
  toolkit::Future<CatalogResult<std::optional<SeriesDetailsDto>>> fetchSeriesDetails(const QString& id);
  toolkit::Future<CatalogResult<std::optional<VodDetailsDto>>> getVodDetails(qint64 id);
  // A text that is not a decimal number asks for id -1.
  toolkit::Future<CatalogResult<std::optional<VodDetailsDto>>> fetchVodDetails(const QString& id);
  // The movie of this provider with the panel's stream id.
  toolkit::Future<CatalogResult<std::optional<VodDetailsDto>>> getVodDetailsByStream(qint64 providerId, qint64 streamId);
  // The channel of this provider with this stream id.
  toolkit::Future<CatalogResult<std::optional<ChannelLocationDto>>> findChannelLocation(ProviderId provider,
                                                                                        ChannelId channel);

  // ---- guide coverage, filters, favourites, free streams ----

  toolkit::Future<CatalogResult<QList<EpgCoverageSummaryDto>>> getEpgCoverage();
  toolkit::Future<CatalogResult<QList<EpgCoverageSummaryDto>>> fetchEpgCoverage() { return getEpgCoverage(); }
  // The core keeps no per-provider guide id counts: always empty, no request.
  toolkit::Future<CatalogResult<QHash<QString, QHash<QString, qint64>>>> fetchProviderEpgIdCounts();
  // {"success", "hiddenCategories", "hiddenChannels"} of one provider.
  toolkit::Future<CatalogResult<QJsonObject>> fetchFilters(ProviderId provider);
  // Replaces the provider's hidden categories (names) and hidden channels
  // (provider category id -> stream ids) with these whole lists in one PUT;
  // the core takes both or changes nothing. True only when it answered 200
  // with "success" true.
  toolkit::Future<bool> updateFilters(ProviderId provider, const QStringList& hiddenCategories,
                                      const QMap<QString, QList<qint64>>& hiddenChannels);
  // The favourites of one kind as the core stores them.
  toolkit::Future<CatalogResult<QJsonArray>> fetchFavorites(ContentType type = ContentType::Live);
  toolkit::Future<CatalogResult<std::optional<FreeStreamsResultDto>>> loadFreeStreams(const QLocale& locale);

  // ---- guide windows ----

  // The events of one guide channel overlapping [start, end). The window
  // asked of the core is widened to whole hours, so one cached answer serves
  // every window within the same hours (for 60 s). Questions are queued and
  // sent together: all queued channels of one window go in one "/epg/batch"
  // request, 200 ms after the last question joined, and never later than 1 s
  // after the first. A question unanswered after 35 s fails. A failed batch
  // fails its questions and is not cached.
  toolkit::Future<CatalogResult<QList<EpgEventDto>>> fetchEpgWindowByEpgChannelId(const QString& epgChannelId,
                                                                                   const QDateTime& start,
                                                                                   const QDateTime& end);
  // The catalogue's guide changed (a sync or a guide import landed): the
  // cached windows go, and questions asked before now neither serve later
  // ones nor are cached when they are answered, as they may hold the old
  // guide (or the empty answers of a guide not yet imported).
  void dropEpgWindows();
  // One "/epg/batch" request for these ids (duplicates dropped) and window.
  toolkit::Future<CatalogResult<EpgBatch>> fetchEpgBatch(const QStringList& epgChannelIds, const QDateTime& start,
                                                         const QDateTime& end);

 private:
  struct Transport;
  struct EpgState;
  template <typename T>
  struct TimedEntry {
    T value;
    toolkit::Millis storedAt{0};
  };

  toolkit::Future<QUrl> apiUrl(const QString& path, const QUrlQuery& query = {});
  toolkit::Future<std::optional<toolkit::RestResponse>> getWithTimeout(const QUrl& url,
                                                                       toolkit::Millis timeout = kRequestTimeout);
  toolkit::Future<std::optional<toolkit::RestResponse>> postWithTimeout(const QUrl& url, const QByteArray& body);
  toolkit::Future<std::optional<toolkit::RestResponse>> send(const QByteArray& method, const QUrl& url,
                                                             const QByteArray& body, toolkit::Millis timeout);
  struct RequestSpec {
    QString path{};
    QUrlQuery query{};
    QString label{};  // names the question in the log lines
    QByteArray method = "GET";
    QByteArray body{};  // POST only, sent as JSON
    toolkit::Millis timeout = kRequestTimeout;
    bool notFoundIsEmpty = false;  // a 404 is the core's "there is none"
  };
  // One request whose 200 body `parse` turns into the result; every other
  // outcome is a failure.
  template <typename T>
  toolkit::Future<CatalogResult<T>> request(RequestSpec spec,
                                            std::function<CatalogResult<T>(const QJsonValue&)> parse);
  bool isFresh(toolkit::Millis storedAt, toolkit::Millis age) const;
  void scheduleEpgFlush();
  void flushEpgBatch();

  toolkit::RestClient& rest_;
  toolkit::Clock& clock_;
  PortSource port_;
  // What the core accepted from this client, by provider name.
  std::map<QString, ProviderDetails> given_;
  std::unique_ptr<toolkit::WebSocketClient> socket_;
  toolkit::BroadcastStream<QJsonValue> events_;
  std::vector<toolkit::Subscription> socketSubscriptions_;

  // A sync event or word of changed content means the core's catalogue
  // changed: cached answers go, and
  // a question asked afterwards never joins one asked before it.
  void catalogueChanged();
  QString flightKey(const QString& key) const;
  quint64 resultGeneration_ = 0;
  toolkit::SingleFlight<QString, CatalogResult<QList<CategorySummaryDto>>> inflightCategories_;
  toolkit::SingleFlight<QString, CatalogResult<QList<ChannelSummaryDto>>> inflightChannels_;
  toolkit::SingleFlight<QString, CatalogResult<QJsonObject>> inflightSummaries_;
  toolkit::SingleFlight<QString, CatalogResult<QList<VodSummaryDto>>> inflightVod_;
  toolkit::SingleFlight<QString, CatalogResult<QList<SeriesSummaryDto>>> inflightSeries_;
  QHash<QString, TimedEntry<QList<CategorySummaryDto>>> categoriesCache_;
  QHash<QString, TimedEntry<QJsonObject>> summariesCache_;
  std::optional<TimedEntry<QList<EpgCoverageSummaryDto>>> coverageCache_;
  std::unique_ptr<EpgState> epg_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app::catalog
