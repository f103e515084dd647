/*
 * Keeps the latest load progress and guide coverage per provider and turns them into one line of
 * text on demand. start() connects the catalogue's streams to the event handlers; these store
 * progress or ask for a new coverage read, and each answer ends in _updateEpgCoverage(), which
 * replaces the coverage held and calls rebuild_. _buildProviderStatus() only reads that state, so
 * it can be called for any row at any time. The label functions stand apart and need nothing but
 * the provider lookup.
 */
#include "drawer/provider_status.h"

#include <QLocale>
#include <cmath>

#include "frame/push_channel.h"
#include "utils/logger.h"

namespace app {

using catalog::isSyncStage;
using catalog::LoadProgress;

namespace {
const QString kEllipsis = QString::fromUtf8("\u2026");
QString grouped(qint64 value) { return QLocale(QLocale::English).toString(value); }
}  // namespace

ProviderStatusModel::ProviderStatusModel(toolkit::Clock& clock, ProviderStatusSources sources,
                                         std::function<void()> rebuild, QObject* parent)
    : QObject(parent), clock_(clock), sources_(std::move(sources)), rebuild_(std::move(rebuild)) {}

// Call it once: every call adds four more subscriptions. Without a catalogue it returns with none
// and does not try again; without a client the streams are connected but the first coverage read
// is left to a later event.
void ProviderStatusModel::start() {
  catalog::CatalogBootstrap* b = bootstrap();
  if (!b) return;
  subscriptions_.push_back(b->onLoadProgress().subscribe(this, [this](const LoadProgress& p) { onProgress(p); }));
  subscriptions_.push_back(b->onCategoryUpdate().subscribe(this, [this](const QString& s) { onCategoryUpdate(s); }));
  subscriptions_.push_back(b->onChannelUpdate().subscribe(this, [this](const QString& s) { onChannelUpdate(s); }));
  subscriptions_.push_back(b->onEpgUpdate().subscribe(this, [this](const QString& id) { onEpgUpdate(id); }));
  if (!hasClient()) return;
  refresh(
      [this] {
        // Asked for again because the answer arrives later, when the source may give another
        // catalogue or none.
        catalog::CatalogBootstrap* now = bootstrap();
        logD(QStringLiteral(" RightDrawer: Initial load - catalog EPG data coverage for %1 providers, cached "
                            "categories: %2")
                 .arg(_providerCoverage.size())
                 .arg(now ? now->globalCachedCategories.size() : 0));
      },
      [](const QString& error) {
        logE("RightDrawerView: Error fetching initial catalog EPG data coverage: " + error + "\n");
      });
}

// onDone reports the coverage answer alone; the preload may still be running then.
void ProviderStatusModel::refresh(std::function<void()> onDone, std::function<void(const QString&)> onError) {
  if (catalog::CatalogBootstrap* b = bootstrap()) b->preloadCatalogSummaries();
  readCoverage(std::move(onDone), std::move(onError));
}

// Without a catalogue neither callback runs. On success onDone comes after the new coverage is
// stored and rebuild_ has been called, so it can count the new entries. An error leaves the
// coverage and coverageRead_ as they were.
void ProviderStatusModel::readCoverage(std::function<void()> onDone, std::function<void(const QString&)> onError) {
  catalog::CatalogBootstrap* b = bootstrap();
  if (!b) return;
  b->fetchProviderEpgDataCoverageNative().then(
      this,
      [this, onDone](const QJsonObject& answer) {
        _updateEpgCoverage(answer);
        if (onDone) onDone();
      },
      [onError](const toolkit::FutureError& error) {
        if (onError) onError(QString::fromStdString(error.message));
      });
}

void ProviderStatusModel::onProgress(const LoadProgress& progress) {
  if (progress.provider.isEmpty() || progress.provider == QStringLiteral("all")) {
    _globalProgress = progress;
  } else {
    _providerProgress[progress.provider] = progress;
  }
  // A sync that ended has changed the guide's coverage.
  const bool ended = isSyncStage(progress.stage, push_channel::sync_stage::kComplete) ||
                     isSyncStage(progress.stage, push_channel::sync_stage::kFailed);
  if (ended && hasClient()) readCoverage({}, [](const QString& error) {
    logE("RightDrawerView: Error refreshing catalog EPG data coverage after a sync: " + error);
  });
  // The progress is already stored, so the rebuild that is waiting will show it. The timer is not
  // restarted: events at 0, 100 and 200 ms give one rebuild at 250 ms, and a steady stream still
  // redraws.
  if (_progressRebuildTimer.isActive()) return;
  _progressRebuildTimer = clock_.start(toolkit::Millis(250), [this] {
    if (rebuild_) rebuild_();
  });
}

// Unlike the channel and guide handlers it does not ask drawerOpen(), so it refreshes for a closed
// drawer too.
void ProviderStatusModel::onCategoryUpdate(const QString&) {
  logD(QStringLiteral(" RightDrawer: Category update received"));
  if (hasClient()) {
    refresh([] { logD(QStringLiteral(" RightDrawer: Updated catalog summaries after category update")); },
            [](const QString& error) {
              logE("RightDrawerView: Error refreshing catalog after category update: " + error);
            });
  }
  if (rebuild_) rebuild_();
}

void ProviderStatusModel::onChannelUpdate(const QString&) {
  if (!drawerOpen()) {
    logD(QStringLiteral(" RightDrawer: Channel update received while drawer closed - skipping catalog refresh"));
    return;
  }
  logD(QStringLiteral(" RightDrawer: Channel update received (drawer open)"));
  if (hasClient()) {
    refresh(
        [this] {
          logD(QStringLiteral(" RightDrawer: Updated catalog summaries after channel load for %1 providers (drawer "
                              "open)")
                   .arg(_providerCoverage.size()));
        },
        [](const QString& error) { logE("RightDrawerView: Error refreshing catalog after channel load: " + error); });
  }
  if (rebuild_) rebuild_();
}

void ProviderStatusModel::onEpgUpdate(const QString& channelId) {
  if (!drawerOpen()) {
    logD(" RightDrawer: EPG update for channelId=" + channelId +
         " while drawer closed - skipping EPG coverage refresh");
    return;
  }
  logD(" RightDrawer: Received EPG update notification for channelId: " + channelId + " (drawer open)");
  // Restarted by each update, unlike the progress timer: updates at 0, 1 and 2 s lead to one read
  // at 5 s.
  _epgRefreshTimer.cancel();
  _epgRefreshTimer = clock_.start(toolkit::Millis(3000), [this] {
    // Checked when the timer fires, since the client may have gone in those 3 s.
    if (!hasClient()) return;
    readCoverage(
        [this] {
          logD(QStringLiteral(" RightDrawer: Updated catalog EPG data coverage for %1 providers after EPG update "
                              "(drawer open)")
                   .arg(_providerCoverage.size()));
        },
        [](const QString& error) { logE("RightDrawerView: Error refreshing catalog EPG data coverage: " + error + "\n"); });
  });
  if (rebuild_) rebuild_();
}

// Takes the providers either inside "providerCoverage" or at the top level. The new table replaces
// the old one whole, so a provider absent from this answer loses its earlier counters.
void ProviderStatusModel::_updateEpgCoverage(const QJsonObject& answer) {
  const QJsonObject source =
      answer.contains("providerCoverage") ? answer.value("providerCoverage").toObject() : answer;
  Coverage coverage;
  for (auto it = source.begin(); it != source.end(); ++it) {
    QHash<QString, qint64> counters;
    const QJsonObject fields = it.value().toObject();
    for (auto f = fields.begin(); f != fields.end(); ++f) counters[f.key()] = catalog::looseInteger(f.value());
    coverage[it.key()] = counters;
  }
  _providerCoverage = std::move(coverage);
  // Set even by an empty answer; it lets the status line tell "no answer yet" from "answered
  // without this provider".
  coverageRead_ = true;
  if (rebuild_) rebuild_();
}

// Expects a fraction and does not clamp it: 0.125 gives 12.5 and so 13, and 1.2 would give 120.
qint64 ProviderStatusModel::percentOf(const LoadProgress& progress) {
  return static_cast<qint64>(std::round(progress.progress * 100));  // halves away from zero
}

QString ProviderStatusModel::_stageLabel(const QString& stage) {
  static const QHash<QString, QString> labels = {
      {"fast_startup", "Loading cache"},        {"categories", "Live categories"},
      {"live_categories", "Live categories"},   {"channels", "Live channels"},
      {"live_channels", "Live channels"},       {"vod_categories", "Movie categories"},
      {"series_categories", "Series categories"}, {"vod", "Movies"},
      {"series", "Series"},                     {"epg", "EPG"},
  };
  // The match is exact, so an unlisted stage, or one with other capitals, is shown as it came.
  return labels.value(stage, stage);
}

QString ProviderStatusModel::_formatProgressStatus(const LoadProgress& progress) {
  if (!progress.message.isEmpty()) return progress.message;
  static const QHash<QString, QString> texts = {
      {"fast_startup", "Loading cache"},
      {"categories", "Loading live categories"},
      {"live_categories", "Loading live categories"},
      {"channels", "Loading live channels"},
      {"live_channels", "Loading live channels"},
      {"vod_categories", "Loading movie categories"},
      {"series_categories", "Loading series categories"},
      {"vod", "Loading movies"},
      {"series", "Loading series"},
      {"epg", "Loading EPG"},
  };
  // This text fills a whole row, hence the full phrases: "vod" at 0.4 gives "Loading movies… 40%",
  // where the suffix form gives "Movies 40%".
  const QString head = texts.value(progress.stage, progress.stage);
  return head + kEllipsis + " " + QString::number(percentOf(progress)) + "%";
}

QString ProviderStatusModel::_formatProgressSuffix(const LoadProgress& progress) {
  if (!progress.message.isEmpty()) return progress.message;
  return _stageLabel(progress.stage) + " " + QString::number(percentOf(progress)) + "%";
}

QString ProviderStatusModel::_buildProviderStatus(const QString& provider) const {
  const auto coverageIt = _providerCoverage.constFind(provider);
  const bool hasCoverage = coverageIt != _providerCoverage.constEnd();
  qint64 total = 0;
  // A totalChannels of 0 counts as an answer and keeps the cached summaries out; they are added up
  // only when the counter is absent.
  if (hasCoverage && coverageIt->contains("totalChannels")) {
    total = coverageIt->value("totalChannels");
  } else if (catalog::CatalogBootstrap* b = bootstrap()) {
    for (const auto& category : b->globalCachedCategories)
      if (category.providerName == provider) total += category.channelCount;
  }
  const std::optional<LoadProgress> progress = progressOf(provider);
  // No channel is known, so the progress takes the whole line, and so does the message of a failed
  // or finished sync.
  if (total < 1) {
    if (!progress) return "Preparing" + kEllipsis + " (waiting to load)";
    return _formatProgressStatus(*progress);
  }
  const bool ended = progress && isSyncStage(progress->stage, push_channel::sync_stage::kComplete);
  // A failed sync is neither ended nor running: its guide part no longer waits, yet its message is
  // still appended below.
  const bool running = progress && !ended && !isSyncStage(progress->stage, push_channel::sync_stage::kFailed);
  QString guide;
  if (!hasCoverage) {
    // A coverage answer without the provider: it has no guide data, unless
    // its sync is still bringing it.
    guide = coverageRead_ && !running ? QStringLiteral("EPG: none") : "EPG: " + kEllipsis;
  } else {
    const qint64 withId = coverageIt->value("channelsWithEpgId", 0);
    const qint64 withData = coverageIt->value("channelsWithEpgData", 0);
    if (withId < 1) {
      guide = QStringLiteral("EPG: none");
    } else {
      // Measured against the channels with a guide id, not the total. With 1530 of them, 1400 give
      // 91.5 and read 92%, while 1204 give 78.7, below 90, and read as counts.
      const double share = static_cast<double>(withData) * 100.0 / static_cast<double>(withId);
      if (share >= 100) {
        guide = QStringLiteral("EPG: all channels");
      } else if (share >= 90) {
        guide = "EPG: " + QString::number(static_cast<qint64>(std::round(share))) + "% of channels";
      } else {
        guide = "EPG: " + grouped(withData) + " / " + grouped(withId) + " channels";
      }
    }
  }
  // While the sync runs, its latest step (a phase that ended shows its
  // result); after a failure, the reason.
  if (!progress || ended) return guide;
  return guide + QString::fromUtf8("  \u2022  ") + _formatProgressSuffix(*progress);
}

// Once a provider has a record here, global progress no longer reaches its row.
std::optional<LoadProgress> ProviderStatusModel::progressOf(const QString& provider) const {
  if (_providerProgress.contains(provider)) return _providerProgress.value(provider);
  // Heard before this drawer opened.
  if (catalog::CatalogBootstrap* b = bootstrap()) {
    if (const auto record = b->syncStates().last(provider)) {
      // The other fields keep their defaults; the status texts read stage, message and progress
      // alone.
      LoadProgress heard;
      heard.stage = record->stage;
      heard.provider = provider;
      heard.message = record->message;
      heard.progress = record->progress;
      return heard;
    }
  }
  return _globalProgress;
}

bool ProviderStatusModel::_isProviderItem(const QString& label) const {
  if (hasProvider(label)) return true;
  const QString firstLine = label.section('\n', 0, 0).trimmed();
  if (hasProvider(firstLine)) return true;
  // The first word is tried only when the label shows counts: "Panel extra" with "Series:2" on its
  // second line passes as Panel, "Panel extra" alone does not.
  if (!label.contains("Channels:") && !label.contains("Movies:") && !label.contains("Series:")) return false;
  return hasProvider(firstLine.section(' ', 0, 0));
}

QString ProviderStatusModel::_extractProviderName(const QString& label) const {
  if (hasProvider(label)) return label;
  const QString rawFirst = label.section('\n', 0, 0);
  const QString firstLine = rawFirst.trimmed();
  if (hasProvider(firstLine)) return firstLine;
  // Looks at the first line only, so counts on a later line do not cut the name down to its first
  // word.
  if (firstLine.contains("Channels:") || firstLine.contains("Movies:") || firstLine.contains("Series:"))
    return firstLine.section(' ', 0, 0);
  const int colon = rawFirst.indexOf(':');
  if (colon >= 0) return rawFirst.left(colon).trimmed();
  const int paren = rawFirst.indexOf('(');
  if (paren >= 0) return rawFirst.left(paren).trimmed();
  return rawFirst;
}

}  // namespace app
