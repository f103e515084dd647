/*
 * Takes a planned item from token read to launched player in one continuation: headers and URL
 * first, then navigation, playback state and tracker, and the launch last, so the player starts
 * against complete state. The order matters inside too: the series id is written to the navigation
 * service and read back for the stream and the playback. The small title, code and URL helpers
 * depend only on their arguments and can be used without a playback.
 */
#include "plex/plex_playback_controller.h"

#include <QUrlQuery>

#include "playback/video_control.h"
#include "plex/plex_playback_tracker.h"
#include "plex/plex_service.h"
#include "state/globals.h"
#include "state/playback_record.h"
#include "utils/logger.h"
#include "utils/plex_token_strip.h"
#include "utils/stable_hash.h"
#include "window_context/window_context.h"

namespace app {

// The same record serves each linked server. The server's own name goes into the navigation and
// playback state through providerName, not through this record's fixed name.
catalog::ProviderDetails PlexPlaybackController::providerDetails() {
  catalog::ProviderDetails details;
  details.name = QStringLiteral("Plex");
  details.isM3u8 = false;
  details.vodEnabled = details.enabled = details.epgEnabled = details.filterAdult = true;
  return details;
}

// Two digits are a minimum width, not a limit: season 1, episode 112 gives "S01E112". Season 0
// gives an empty string, which displayTitle then leaves out.
QString PlexPlaybackController::episodeCode(std::optional<int64_t> season, std::optional<int64_t> episode) {
  if (!season || !episode || *season < 1 || *episode < 1) return {};
  return QStringLiteral("S%1E%2").arg(*season, 2, 10, QLatin1Char('0')).arg(*episode, 2, 10, QLatin1Char('0'));
}

// An empty title counts as a missing one, so the search goes on from the grandparent to the parent
// and ends at the item's own title.
QString PlexPlaybackController::seriesTitle(const plex::PlexItem& item) {
  if (item.grandparentTitle && !item.grandparentTitle->isEmpty()) return *item.grandparentTitle;
  if (item.parentTitle && !item.parentTitle->isEmpty()) return *item.parentTitle;
  return item.title;
}

QString PlexPlaybackController::displayTitle(const plex::PlexItem& item) {
  if (item.type != plex::PlexItemType::episode) return item.title;
  QStringList parts;
  // Empty parts are dropped so that no separator is left dangling: "Harbour", no season number and
  // "Storm" give "Harbour - Storm", while season 1, episode 2 gives "Harbour - S01E02 - Storm".
  for (const QString& p : {seriesTitle(item), episodeCode(item.parentIndex, item.index), item.title})
    if (!p.isEmpty()) parts << p;
  return parts.join(QStringLiteral(" - "));
}

QString PlexPlaybackController::withToken(const QUrl& url, const QString& token) {
  QUrl out = url;
  QUrlQuery query(out);
  // A token already in the query is kept, even if it differs from the given one, so a second call
  // cannot add a duplicate.
  if (!query.hasQueryItem(QLatin1String(kPlexTokenName))) {
    query.addQueryItem(QLatin1String(kPlexTokenName), token);
    out.setQuery(query);
  }
  return out.toString(QUrl::FullyEncoded);
}

plex::Future<plex::Done> PlexPlaybackController::play(toolkit::WindowContext& context, const plex::PlexItem& item,
                                                      const plex::PlexPlayPlan& plan, const QString& providerName,
                                                      std::optional<int64_t> resumePositionMs,
                                                      const std::optional<QString>& categoryName,
                                                      std::shared_ptr<PlexService> service) {
  toolkit::WindowContext* window = &context;
  // The continuation may run after the caller's references are gone, so the item, plan and names
  // are copied into it and the service is shared. The window is held by bare pointer and must
  // outlive the token read.
  return plex::chain(service->readToken(), [window, item, plan, providerName, resumePositionMs, categoryName,
                                            service](const std::optional<QString>& token) {
    Globals& g = globals(*window);
    // The plan's headers travel with this playback only: the window's
    // default headers go to every host and must never carry the token.
    QMap<QString, QString> headers = g.defaultHeaders;
    // Inserting replaces equal keys: the plan's headers win over the defaults, and the token
    // inserted below wins over both.
    for (auto it = plan.headers.begin(); it != plan.headers.end(); ++it) headers.insert(it.key(), it.value());
    QString url = plan.streamUrl.toString(QUrl::FullyEncoded);
    // A missing or empty token does not stop the launch; the planned URL is then used as it is.
    if (token && !token->isEmpty()) {
      headers.insert(QLatin1String(kPlexTokenName), *token);
      url = withToken(plan.streamUrl, *token);
    }
    const bool episode = item.type == plex::PlexItemType::episode;
    const QString title = displayTitle(item);
    const QString series = seriesTitle(item);
    const QString section = item.librarySectionId.value_or(QString());
    const QString icon = item.thumb.value_or(item.art.value_or(QString()));
    // An explicit position wins even when it is 0, which starts from the beginning. With a view
    // offset of 42000, no argument resumes at 42000 and an argument of 0 at 0.
    const int64_t resumeMs = resumePositionMs ? *resumePositionMs : item.viewOffsetMs.value_or(0);

    NavigationService& nav = g.navigationService();
    nav.setCurrentProviderName(providerName);
    nav.setCurrentCategoryName(categoryName ? categoryName : std::optional<QString>(providerName));
    nav.setCurrentCategoryIndex(section);
    if (episode) {
      nav.setLastSeriesName(series);
      nav.setLastSeriesSeasonNum(item.parentIndex ? std::optional<int>(static_cast<int>(*item.parentIndex))
                                                  : std::nullopt);
      nav.setLastSeriesEpisodeNum(item.index ? std::optional<int>(static_cast<int>(*item.index)) : std::nullopt);
      // The id is hashed from the series title, so episodes with the same series title get the
      // same id on each play.
      nav.setLastSeriesId(QString::number(stableHash31(series)));
    }

    catalog::XStream stream;
    stream.name = title;
    stream.streamId = item.ratingKey;
    stream.streamIcon = icon;
    stream.categoryId = section;
    stream.streamType = episode ? QStringLiteral("series") : QStringLiteral("plex_vod");
    stream.link = stream.directSource = url;
    if (episode) {
      stream.seriesId = nav.lastSeriesId().value_or(QString());
      stream.seriesName = series;
      stream.seriesYear = item.year ? QString::number(*item.year) : QString();
    }
    beginPlayback(g, PlaybackLaunch::ofStream(
                         providerName, stream,
                         episode && item.parentIndex ? std::optional<int>(static_cast<int>(*item.parentIndex)) : std::nullopt,
                         episode && item.index ? std::optional<int>(static_cast<int>(*item.index)) : std::nullopt));
    // A fall-back noted for an earlier playback is no form of this one.
    g.plexHlsFallbackUrl.reset();
    g.plexHlsFallbackUsed = false;

    bool numeric = false;
    const int64_t streamId = item.ratingKey.toLongLong(&numeric);
    PlaybackService& playback = g.playbackService();
    playback.url = playback.upstreamUrl = url;
    playback.positionMs = resumeMs;
    playback.isLiveStream = false;
    playback.providerName = providerName;
    playback.categoryIndex = section;
    // A key such as "2101" becomes the number 2101 and any non-numeric key becomes -1. The text
    // form in vodStreamId is the one preparePlexRestore compares, so it must stay the unmodified
    // rating key.
    playback.streamId = numeric ? streamId : -1;
    playback.vodStreamId = item.ratingKey;
    playback.streamName = title;
    playback.streamIcon = icon;
    playback.listType = episode ? QStringLiteral("series") : QStringLiteral("vods");
    playback.seriesId = episode ? nav.lastSeriesId().value_or(QString()) : QString();
    playback.seriesName = episode ? series : QString();
    // Unknown numbers are stored as 0 here, while navigation keeps them as nullopt; episodeCode
    // treats both as missing.
    playback.seriesSeasonNum = episode ? item.parentIndex.value_or(0) : 0;
    playback.seriesEpisodeNum = episode ? item.index.value_or(0) : 0;
    playback.requireLocalProxy = false;
    playback.requireAuthHeaders = true;
    playback.playbackHeaderOverrides = headers;
    // Saved without the token (PlaybackService leaves it out).
    playback.saveToPrefs();

    PlexPlaybackTracker& tracker = PlexPlaybackTracker::of(*window);
    // The previous item's "stopped" report has to go out while the tracker still holds that item;
    // start replaces the session without sending one.
    tracker.stop();
    logI("[plex_playback] Starting tracker for ratingKey=" + item.ratingKey);
    tracker.start(item, service);
    // Must follow start, which clears the tracker's URL.
    tracker.setPlaybackUrl(url);
    g.initialSeekPositionMs = resumeMs;
    logI(QString("[plex_playback] resume position=%1 ms").arg(resumeMs));
    return VideoControl::of(*window).launchVideoURLAndPopContext(url, false, providerDetails());
  });
}

}  // namespace app
