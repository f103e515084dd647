// Movies and episodes: series fields from the name, the proxy's VOD route,
// the record of the playback, the saved playback state.
#include "playback/video_control.h"
#include "playback/video_control_steps.h"
#include "records/playback_rules.h"
#include "records/xstream_utils.h"
#include "services/hls_answer_probe.h"
#include "services/local_vod_proxy_manager.h"
#include "services/native_app_communication.h"
#include "services/playback_hooks.h"
#include "state/globals.h"
#include "state/playback_record.h"
#include "utils/bidi_isolate.h"
#include "utils/logger.h"
#include "utils/toasts.h"
#include "window_context/window_context.h"

namespace app {

using namespace video_control_steps;

namespace {

bool validId(const QString& id) { return !id.isEmpty() && id != QLatin1String("0"); }

void clearSeriesFields(Globals& g) {
  g.setLastSeriesId(std::nullopt);
  g.setLastSeriesName(std::nullopt);
  g.setLastSeriesSeasonNum(std::nullopt);
  g.setLastSeriesEpisodeNum(std::nullopt);
  auto& playback = g.playbackService();
  playback.seriesId.clear();
  playback.seriesName.clear();
  playback.seriesSeasonNum = 0;
  playback.seriesEpisodeNum = 0;
}

void applySeriesFields(Globals& g, const catalog::XStream& stream) {
  g.setLastListType(QStringLiteral("series"));
  auto& playback = g.playbackService();
  // What the series page stored for this episode of this series, before it
  // is cleared: an episode title need not carry "S01E02".
  const bool storedForIt = validId(stream.seriesId) && (playback.seriesId == stream.seriesId ||
                                                        g.lastSeriesId().value_or(QString()) == stream.seriesId);
  const int64_t givenSeason = !storedForIt                     ? 0
                              : playback.seriesSeasonNum >= 1 ? playback.seriesSeasonNum
                                                              : g.lastSeriesSeasonNum().value_or(0);
  const int64_t givenEpisode = !storedForIt                      ? 0
                               : playback.seriesEpisodeNum >= 1 ? playback.seriesEpisodeNum
                                                                : g.lastSeriesEpisodeNum().value_or(0);
  clearSeriesFields(g);
  const auto parsed = playback_rules::parseEpisodeName(stream.name);
  // The record's own series name names the series in the history and the
  // next-episode offer; the name's first part ("Unknown Series (from ...)"
  // for a title that begins with its number) only stands in without one.
  const QString seriesName = !stream.seriesName.trimmed().isEmpty() ? stream.seriesName.trimmed() : parsed.seriesName;
  const std::optional<int> season = parsed.season ? parsed.season
                                    : givenSeason >= 1 ? std::optional<int>(static_cast<int>(givenSeason))
                                                       : std::nullopt;
  const std::optional<int> episode = parsed.episode ? parsed.episode
                                     : givenEpisode >= 1 ? std::optional<int>(static_cast<int>(givenEpisode))
                                                         : std::nullopt;
  playback.seriesName = seriesName;
  g.setLastSeriesName(seriesName);
  g.setLastSeriesSeasonNum(season);
  g.setLastSeriesEpisodeNum(episode);
  playback.seriesSeasonNum = season.value_or(0);
  playback.seriesEpisodeNum = episode.value_or(0);
  const QString id = validId(stream.seriesId)
                         ? stream.seriesId
                         : playback_rules::stableNameHash(seriesName.isEmpty() ? stream.name : seriesName);
  g.setLastSeriesId(id);
  playback.seriesId = isValidSeriesId(g.lastSeriesId()) ? *g.lastSeriesId()
                      : validId(stream.seriesId)        ? stream.seriesId
                                                        : QString();
}

// Episodes of another container than mp4 are registered by their own
// provider URL: the proxy's "/series/" route asks the panel for ".mp4".
bool vodRouteServes(const catalog::XStream& stream) {
  if (stream.streamType != QLatin1String("series")) return true;
  const QString ext = stream.containerExtension.trimmed().toLower();
  return ext.isEmpty() || ext == QLatin1String("mp4");
}

// A movie or episode that is an HLS playlist by its container or its
// address. The proxy's catalogue routes serve a plain file, so it is
// registered by its provider URL with the proxy's HLS context instead.
bool hlsByAddress(const catalog::XStream& stream, const QString& providerUrl) {
  if (stream.containerExtension.trimmed().toLower() == QLatin1String("m3u8")) return true;
  return inferMediaTypeFromUrl(providerUrl) == MediaType::hls && !isDashAddress(providerUrl);
}

}  // namespace

Future<Done> VideoControl::launchVideoStream(const QString& providerName, const catalog::XStream& stream,
                                             bool forceExternal, int64_t progressMs) {
  auto& g = globals(context_);
  g.setCurrentProviderName(providerName);
  closeSheetAndDrawers(false, "launchVideoStream");
  const auto details = providerDetailsOf(providerName);
  if (!details) {
    logE(QStringLiteral("launchVideoStream: provider not found: ") + providerName);
    return Future<Done>::failed({toolkit::FutureError::Kind::Failed, "provider not found"});
  }
  g.currentProviderDetails = details;
  g.currentStream = stream;
  g.currentChannel.reset();
  g.initialSeekPositionMs = 0;
  const bool series = stream.streamType == QLatin1String("series");
  if (series) applySeriesFields(g, stream);
  else clearSeriesFields(g);
  {
    const auto& applied = g.playbackService();
    PlaybackLaunch record = PlaybackLaunch::ofStream(
        providerName, stream, applied.seriesSeasonNum >= 1 ? std::optional<int>(applied.seriesSeasonNum) : std::nullopt,
        applied.seriesEpisodeNum >= 1 ? std::optional<int>(applied.seriesEpisodeNum) : std::nullopt);
    if (series) record.seriesId = record.stream.seriesId = applied.seriesId.isEmpty() ? record.seriesId : applied.seriesId;
    beginPlayback(g, record);
  }

  if (auto* client = host()) client->setMediaTitle(stream.name);
  showLoadingIndicator(QStringLiteral("Loading Video..."));
  g.resetPlaybackRequirements();

  const QString providerUrl = catalog::XStreamUtils::buildStreamUrl(*details, stream);
  bool numeric = false;
  const int64_t streamId = stream.streamId.toLongLong(&numeric);
  Promise<std::optional<QString>> routed;
  const bool hlsAddress = hlsByAddress(stream, providerUrl);
  if (!forceExternal && numeric && vodRouteServes(stream) && !hlsAddress) {
    auto route = [this, routed, providerName, stream, series] {
      LocalVodProxyManager::instance(context_)
          .prepareVodStream(providerName, stream.streamId, series ? QStringLiteral("series") : QStringLiteral("movie"))
          .then(
              guard_.get(), [routed](const std::optional<QString>& local) { routed.complete(local); },
              [routed](const toolkit::FutureError&) { routed.complete(std::nullopt); });
    };
    // A playlist behind a file's name shows only in the answer. A record
    // without its container is asked for as the proxy's route asks, ".mp4".
    QString probeUrl = providerUrl;
    if (probeUrl.isEmpty() && stream.containerExtension.trimmed().isEmpty()) {
      catalog::XStream located = stream;
      located.containerExtension = QStringLiteral("mp4");
      probeUrl = catalog::XStreamUtils::buildStreamUrl(*details, located);
    }
    const auto overrides = g.currentPlaybackHeaderOverrides();
    const std::optional<MediaHeaders> headers = !overrides.isEmpty()      ? std::optional<MediaHeaders>(overrides)
                                                : g.defaultHeaders.isEmpty() ? std::nullopt
                                                                             : std::optional<MediaHeaders>(g.defaultHeaders);
    probeHlsAnswer(probeUrl, headers)
        .then(guard_.get(), [routed, route, probeUrl, name = stream.name](const bool& hls) {
          if (!hls) return route();
          logI(QStringLiteral("launchVideoStream: the answer for ") + name +
               QStringLiteral(" is an HLS playlist: playing it through the proxy's HLS context"));
          routed.complete(probeUrl);
        });
  } else {
    if (hlsAddress) logI(QStringLiteral("launchVideoStream: ") + stream.name + QStringLiteral(" is an HLS playlist"));
    routed.complete(std::nullopt);
  }

  Promise<Done> finished;
  routed.future().then(guard_.get(), [this, providerName, stream, progressMs, providerUrl, numeric, streamId, series,
                                      details, finished](const std::optional<QString>& local) {
    auto& state = globals(context_);
    const QString url = local && !local->isEmpty() ? *local : providerUrl;
    state.initialSeekPositionMs = progressMs > 0 ? progressMs : 0;

    auto& playback = state.playbackService();
    playback.url = url;
    playback.isLiveStream = false;
    playback.providerName = providerName;
    playback.categoryIndex = stream.categoryId;
    playback.streamId = numeric ? streamId : -1;
    playback.positionMs = state.initialSeekPositionMs;
    playback.vodStreamId = stream.streamId;
    // Only an episode names a series: a movie never takes one the lists left.
    playback.seriesId = currentLaunch(state) && currentLaunch(state)->isEpisode() ? currentLaunch(state)->seriesId : QString();
    playback.streamName = stream.name;
    playback.streamIcon = stream.streamIcon;
    playback.upstreamUrl = url;
    playback.requireLocalProxy = false;
    if (!series) playback.listType = QStringLiteral("vods");
    else playback.listType = QStringLiteral("series");
    state.currentStreamId = playback.streamId;
    playback.saveToPrefs().then(nullptr, [](const Done&) {}, [](const toolkit::FutureError&) {});

    auto launch = [this, url, stream, details, finished] {
      if (url.isEmpty()) {
        showToastLong(&context_, isolatedText(stream.name) + QStringLiteral(" has no URL associated with it!"));
        finished.complete(Done{});
        return;
      }
      forward(launchVideoURLAndPopContext(url, false, details), guard_.get(), finished);
    };
    // The episode's series is on record before it plays, so a restart can
    // name the series and episode it was in.
    auto& hooks = context_.service<PlaybackHooks>();
    if (series && hooks.persistCurrentlyPlayingSeries) {
      afterward(hooks.persistCurrentlyPlayingSeries(), guard_.get(), launch);
      return;
    }
    launch();
  });
  return finished.future();
}

}  // namespace app
