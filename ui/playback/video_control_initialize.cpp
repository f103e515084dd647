// Start-up: the playback globals from the saved state and the settings, the
// channel history from the store, then the position sampler.
#include <QJsonDocument>
#include <QJsonObject>

#include "playback/video_control.h"
#include "playback/video_control_steps.h"
#include "records/xchannel.h"
#include "services/native_app_communication.h"
#include "services/playback_hooks.h"
#include "state/globals.h"
#include "stores/watch_history_manager.h"
#include "stores/watch_history_service.h"
#include "utils/logger.h"
#include "utils/preferences.h"
#include "window_context/window_context.h"

namespace app {

using namespace video_control_steps;

namespace {

// Only logs and returns, so a caller that reports a bad setting here goes on with the next step of
// start-up.
void initError(const QString& step, const QString& what) {
  logE(QStringLiteral("[initializeVideo] ERROR ") + step + QStringLiteral(": ") + what);
}

// A stored channel-history map (newest first from the store) as an entry.
std::optional<catalog::XChannelHistory> historyEntryOf(const QVariantMap& map) {
  QJsonObject json = QJsonObject::fromVariantMap(map);
  // An absent or non-string "c" is replaced before parsing: {"c": 5} and {} both reach fromJson
  // with "c" as an empty string.
  if (!json.value(QStringLiteral("c")).isString()) json.insert(QStringLiteral("c"), QString());
  try {
    return catalog::XChannelHistory::fromJson(json);
  } catch (const std::exception&) {
    // A throw costs just this entry; the caller skips the empty result and keeps the rest of the
    // history.
    return std::nullopt;
  }
}

}  // namespace

// Chains the prefs load, the copy into the globals and the history read; the returned future
// completes in startTracking, the last step. A failed load or history read is logged and the chain
// goes on, so neither reaches the caller as an error.
Future<Done> VideoControl::initializeVideo() {
  auto& g = globals(context_);
  Promise<Done> finished;
  auto afterLoad = [this, finished] {
    auto& state = globals(context_);
    auto& playback = state.playbackService();
    state.setCurrentProviderName(playback.providerName);
    state.setCurrentCategoryIndex(playback.categoryIndex);
    // The service marks "no id" with an empty string, the globals with nullopt, hence the
    // conversion here and for the VOD id.
    state.setLastSeriesId(playback.seriesId.isEmpty() ? std::nullopt : std::optional<QString>(playback.seriesId));
    state.setLastVodStreamId(playback.vodStreamId.isEmpty() ? std::nullopt
                                                            : std::optional<QString>(playback.vodStreamId));
    state.currentStreamId = playback.streamId;
    state.setCurrentLocalProxyRequired(false);
    state.setCurrentPlaybackHeaderOverrides(QMap<QString, QString>(playback.playbackHeaderOverrides));

    const auto prefs = state.prefs;
    // A map that already has devices is kept. A missing preference falls back to "{}", which
    // parses as an empty object and so logs no error.
    if (state.hdhomerunMap.isEmpty() && prefs) {
      const QString text = prefs->getString(QStringLiteral("hdhomerunMap")).value_or(QStringLiteral("{}"));
      const auto document = QJsonDocument::fromJson(text.toUtf8());
      if (document.isObject()) state.hdhomerunMap = document.object();
      else initError(QStringLiteral("hdhomerunMap"), QStringLiteral("not a JSON object"));
    }
    if (prefs) {
      state.setExperimental(prefs->getBool(QStringLiteral("experimental")).value_or(false));
      const QString channel = prefs->getString(QStringLiteral("update_channel")).value_or(QString()).toLower();
      // The value was lowercased, so "Beta" selects "beta"; other text, such as "stable", gives an
      // empty channel.
      state.setUpdateChannel(channel == QLatin1String("beta") ? QStringLiteral("beta") : QString());
    }
    const QString agent = getUserAgent(prefs ? prefs->getString(QStringLiteral("UA")).value_or(QString()) : QString());
    state.setUserAgent(agent);
    // The same agent string goes to the globals, the default headers and the host client, so they
    // agree.
    state.defaultHeaders = {{QStringLiteral("User-Agent"), agent}};
    if (auto* client = host()) client->setUserAgent(agent);
    else logW(QStringLiteral("[initializeVideo] naCommModel is not initialized yet, skipping setUserAgent call"));

    if (prefs) {
      const QString provider = prefs->getString(QStringLiteral("current_provider")).value_or(QString());
      if (!provider.isEmpty()) {
        const auto document = QJsonDocument::fromJson(provider.toUtf8());
        try {
          // Text that is not a JSON object is passed over without a log, and the current details
          // stay as they were.
          if (document.isObject()) state.currentProviderDetails = catalog::ProviderDetails::fromJson(document.object());
        } catch (const std::exception& e) {
          initError(QStringLiteral("current_provider"), QString::fromUtf8(e.what()));
        }
      }
    }
    // Only a VOD item with a URL resumes at its saved position; live playback or an empty URL
    // gives 0.
    state.initialSeekPositionMs = !playback.url.isEmpty() && playback.isVod() ? playback.positionMs : 0;

    // Shared ending for three routes: no history manager, history loaded, history failed. Each
    // must call it, or the returned future stays pending.
    auto startTracking = [this, finished] {
      // A restored Plex item reports to its server again.
      auto& saved = globals(context_).playbackService();
      auto& hooks = context_.service<PlaybackHooks>();
      if (saved.isVod() && !saved.vodStreamId.isEmpty() &&
          saved.providerName.contains(QLatin1String("plex"), Qt::CaseInsensitive) && hooks.plexEnsureTrackerForResume)
        hooks.plexEnsureTrackerForResume(saved.vodStreamId);
      startPositionTracking();
      finished.complete(Done{});
    };
    auto* manager = context_.service<WatchHistoryService>().manager();
    if (!manager) {
      startTracking();
      return;
    }
    afterward(manager->initialize(), guard_.get(), [this, manager, startTracking] {
      manager->getChannelHistory().then(
          guard_.get(),
          [this, startTracking](const QVector<QVariantMap>& stored) {
            QList<catalog::XChannelHistory> history;
            // Walking backwards turns the store's newest-first order into oldest first: stored C,
            // B, A becomes A, B, C.
            for (auto it = stored.rbegin(); it != stored.rend(); ++it) {
              if (auto entry = historyEntryOf(*it)) history.append(*entry);
            }
            globals(context_).channelHistory = history;
            startTracking();
          },
          [startTracking](const toolkit::FutureError& e) {
            // The existing channelHistory is left untouched on this route.
            initError(QStringLiteral("channel history"), QString::fromStdString(e.message));
            startTracking();
          });
    });
  };
  // Both outcomes run afterLoad; after a failure it copies whatever the playback service holds at
  // that point.
  g.playbackService().loadFromPrefs().then(
      guard_.get(), [afterLoad](const Done&) { afterLoad(); },
      [afterLoad](const toolkit::FutureError& e) {
        initError(QStringLiteral("loadFromPrefs"), QString::fromStdString(e.message));
        afterLoad();
      });
  return finished.future();
}

}  // namespace app
