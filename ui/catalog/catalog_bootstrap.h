#pragma once
// The window's catalogue caches that the browse screen shows before any list
// opens, the preloads that fill them, and the streams that carry the
// catalogue's progress and change events to whoever listens.
//
// Caches are replaced as whole values, never edited in place, and only by an
// answer of the core: a failed request keeps what the caches hold (a failure
// is not an empty answer). Each preload runs at most once at a time; a second
// caller gets the pending run's future. Preloads never fail their future.
//
// Streams deliver in a later turn of the GUI loop, in emission order, only to
// listeners subscribed before the emission. The event bridge turns each sync
// progress event of the client's socket into one `LoadProgress` and, by its
// stage, the catalogue phases.
//
// One per window (owned by `CatalogWindow`); the hooks are read at each use
// and must outlive it. GUI thread only.
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "future/future.h"
#include "notify/broadcast_stream.h"
#include "catalog/provider_sync_states.h"
#include "records/catalog_api.h"

namespace app::catalog {

struct LoadProgress {
  QString stage;  // lower case (syncStageKey)
  QString provider;
  qint64 total = 0;
  qint64 completed = 0;
  QString message;
  double progress = 0;

  QString toString() const;
  bool operator==(const LoadProgress&) const = default;
};

// Records grouped by provider name; providers in order of first appearance.
template <typename T>
using ByProvider = std::vector<std::pair<QString, QList<T>>>;

// An integer as given; a real without its fraction; else its text parsed as
// a decimal integer, 0 when that fails (null: 0).
qint64 looseInteger(const QJsonValue& value);

// One preload of a kind at a time; a request made while one runs is answered
// by a single further run after it (the core may have counted more channels
// meanwhile), shared by every request made in that time.
template <typename T>
struct PreloadSlot {
  std::optional<toolkit::Future<T>> running;
  std::optional<toolkit::Promise<T>> again;
};

class CatalogBootstrap : public QObject {
 public:
  struct Hooks {
    std::function<CatalogApi*()> client;   // null: no catalogue client yet
    std::function<bool()> sortCategories;  // the catalog service's switch
    std::function<bool()> workerReady;
    // The content store's coverage document (only asked while the worker is ready).
    std::function<toolkit::Future<QJsonObject>()> nativeCoverage;
    // Tells the user a provider's sync failed, with the core's reason.
    std::function<void(const QString& text)> showToastLong;
  };

  explicit CatalogBootstrap(Hooks hooks);

  // ---- caches ----
  QList<CategorySummaryDto> globalCachedCategories;
  ByProvider<CategorySummaryDto> globalCachedCategoriesByProvider;
  QStringList globalCachedProviderNames;
  QList<VodCategorySummaryDto> globalCachedVodCategories;
  ByProvider<VodCategorySummaryDto> globalCachedVodCategoriesByProvider;
  QList<SeriesCategorySummaryDto> globalCachedSeriesCategories;
  ByProvider<SeriesCategorySummaryDto> globalCachedSeriesCategoriesByProvider;
  QList<EpgCoverageSummaryDto> globalCachedEpgCoverage;
  bool vodSeriesReady() const { return vod_series_ready_; }
  bool vodSeriesCategoriesReady() const { return vod_series_categories_ready_; }

  // ---- preloads ----
  // The three kinds of summaries, then the coverage. Value: the number of
  // cached live categories afterwards.
  toolkit::Future<int> preloadCatalogSummaries();
  toolkit::Future<toolkit::Done> preloadTvCategorySummaries();
  toolkit::Future<toolkit::Done> preloadVodSeriesSummaries();
  toolkit::Future<toolkit::Done> preloadEpgCoverageSummaries();
  // The core's coverage document, or {} while the worker is not ready.
  toolkit::Future<QJsonObject> fetchProviderEpgDataCoverageNative();

  void setVodSeriesReady();
  void setVodSeriesCategoriesReady();

  // ---- streams ----
  toolkit::BroadcastStream<LoadProgress>& onLoadProgress() { return load_progress_; }
  toolkit::BroadcastStream<QString>& catalogPhaseStream() { return phases_; }
  toolkit::BroadcastStream<QString>& onCategoryUpdate() { return category_updates_; }
  toolkit::BroadcastStream<QString>& onChannelUpdate() { return channel_updates_; }
  toolkit::BroadcastStream<QString>& onVodUpdate() { return vod_updates_; }
  toolkit::BroadcastStream<QString>& onEpgUpdate() { return epg_updates_; }
  void notifyCategoryUpdate(const QString& scope) { category_updates_.add(scope); }
  void notifyChannelUpdate(const QString& scope) { channel_updates_.add(scope); }
  void notifyEpgUpdate() { epg_updates_.add(QStringLiteral("all")); }
  void notifyLoadProgress(const LoadProgress& progress) { load_progress_.add(progress); }
  // Each provider's sync as its progress events told it.
  const ProviderSyncStates& syncStates() const { return sync_states_; }
  // What a provider form's Save told of the sync it starts (`ProviderSyncStates::noteTold`).
  void noteSyncFailureTold(const QString& provider, const QString& text) { sync_states_.noteTold(provider, text); }

  // (Re)subscribes to the client's events; without a client it only logs.
  void initCatalogEventBridge();
  void initCatalogEventBridge(CatalogApi* client);
  // One event of the socket, as the bridge handles it (public for tests).
  void handleCatalogEvent(const QJsonValue& event);

 private:
  QString sortArgument() const;
  void replaceLive(const QList<CategorySummaryDto>& categories);
  toolkit::Future<int> runCatalogSummaries();
  toolkit::Future<toolkit::Done> runTv();
  toolkit::Future<toolkit::Done> runVodSeries();
  toolkit::Future<toolkit::Done> runCoverage();
  void applySummaries(const QJsonObject& summaries, quint64 liveSequence);

  Hooks hooks_;
  bool vod_series_ready_ = false;
  bool vod_series_categories_ready_ = false;
  PreloadSlot<int> pending_summaries_;
  PreloadSlot<toolkit::Done> pending_tv_;
  PreloadSlot<toolkit::Done> pending_vod_series_;
  PreloadSlot<toolkit::Done> pending_coverage_;
  // Live summaries come from two requests that may finish out of order: an
  // answer older than the one applied last is not applied.
  quint64 live_requested_ = 0;
  quint64 live_applied_ = 0;
  bool takeLiveAnswer(quint64 sequence);
  toolkit::Subscription bridge_;
  ProviderSyncStates sync_states_;
  toolkit::BroadcastStream<LoadProgress> load_progress_;
  toolkit::BroadcastStream<QString> phases_;
  toolkit::BroadcastStream<QString> category_updates_;
  toolkit::BroadcastStream<QString> channel_updates_;
  toolkit::BroadcastStream<QString> vod_updates_;
  toolkit::BroadcastStream<QString> epg_updates_;
};

}  // namespace app::catalog
