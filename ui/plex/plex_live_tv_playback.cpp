/*
 * Puts a tuned Plex channel into the window's player and looks after it while it runs. `play`
 * stops the previous tracker, reads the token, fills the window's globals and playback record and
 * launches the video; after the launch it looks up the programme on air for the tracker and starts
 * the keep-alive. The keep-alive's state is one URL and two timers, set and cleared together. The
 * identifiers given to the playback record and to history entries come from the same helpers, so
 * the two agree. Sorting channels by number stands apart from all this.
 */
#include "plex/plex_live_tv_playback.h"

#include <algorithm>

#include <QDateTime>
#include <QRegularExpression>
#include <QUrlQuery>

#include "playback/video_control.h"
#include "plex/plex_playback_controller.h"
#include "plex/plex_playback_tracker.h"
#include "plex/plex_service.h"
#include "rest/rest_client.h"
#include "state/globals.h"
#include "state/playback_record.h"
#include "utils/logger.h"
#include "utils/plex_token_strip.h"
#include "utils/stable_hash.h"
#include "window_context/window_context.h"

namespace app {

PlexLiveTvPlaybackController::PlexLiveTvPlaybackController(toolkit::WindowContext& context) : context_(context) {}

// The window's player is gone with it; so is the tuner it held.
PlexLiveTvPlaybackController::~PlexLiveTvPlaybackController() { stopKeepAlive(); }

PlexLiveTvPlaybackController& PlexLiveTvPlaybackController::of(toolkit::WindowContext& context) {
  return context.service<PlexLiveTvPlaybackController>();
}

QString PlexLiveTvPlaybackController::historyId(const plex::PlexChannel& channel) {
  return channel.channelIdentifier.isEmpty() ? channel.id : channel.channelIdentifier;
}

// Hashes `historyId`, so `play` and `historyEntry` give a channel the same number. Changing what
// goes into the hash would cut existing history entries off from their channels.
int64_t PlexLiveTvPlaybackController::liveStreamId(const plex::PlexChannel& channel) {
  return stableHash31(historyId(channel));
}

catalog::XChannelHistory PlexLiveTvPlaybackController::historyEntry(const plex::PlexChannel& channel,
                                                                    const QString& providerName,
                                                                    const QString& serverId, const QString& dvrId,
                                                                    int64_t nowMs) {
  catalog::XChannelHistory entry;
  entry.providerName = providerName.isEmpty() ? QStringLiteral("Plex Live TV") : providerName;
  entry.categoryIndex = QStringLiteral("plex_live");
  entry.time = nowMs;
  entry.channel.name = channel.title;
  entry.channel.streamId = liveStreamId(channel);
  entry.channel.streamIcon = channel.thumb.value_or(QString());
  // The parts keep their places even when one is missing: without a key the text is "plex||c2".
  // `extractHistoryMetadata` takes the key and identifier from here, and the server and DVR from
  // the category id below, so the order must stay.
  entry.channel.epgChannelId = "plex|" + channel.key.value_or(QString()) + "|" + channel.channelIdentifier;
  entry.channel.categoryId = "plex_live|" + serverId + "|" + dvrId;
  // Whole days only: 90000 s of timeshift gives 1 day and an archive, 7200 s or no value gives 0
  // and none.
  const int64_t days = channel.timeshiftSeconds.value_or(0) / 86400;
  entry.channel.tvArchive = days >= 1 ? 1 : 0;
  entry.channel.tvArchiveDuration = days;
  return entry;
}

// Meant for log lines. Every token item is removed and a single masked one is added at the end of
// the query; a URL without a token keeps its query as it is.
QString PlexLiveTvPlaybackController::maskUri(const QUrl& uri) {
  QUrl out = uri;
  QUrlQuery query(out);
  if (query.hasQueryItem(QLatin1String(kPlexTokenName))) {
    query.removeAllQueryItems(QLatin1String(kPlexTokenName));
    query.addQueryItem(QLatin1String(kPlexTokenName), QStringLiteral("***"));
    out.setQuery(query);
  }
  return out.toString();
}

bool isPlexLivePlayback(toolkit::WindowContext& context) {
  const PlaybackService& playback = globals(context).playbackService();
  // The category alone is not enough: the record must also be live and have a URL.
  return playback.isLiveStream && !playback.url.isEmpty() && playback.categoryIndex == QLatin1String("plex_live");
}

plex::Future<plex::Done> PlexLiveTvPlaybackController::play(const plex::PlexChannel& channel, const QString& dvrId,
                                                            const QString& providerName,
                                                            const plex::PlexServer& server,
                                                            std::shared_ptr<PlexService> service,
                                                            const plex::PlexStream& stream) {
  // Done before the token is read, so the old item is not reported on during that wait.
  PlexPlaybackTracker& tracker = PlexPlaybackTracker::of(context_);
  if (tracker.isActive()) {
    logI("[plex_playback] Stopping previous Plex tracker before starting new channel");
    tracker.stop();
  }
  toolkit::WindowContext* window = &context_;
  // The token arrives later, when the caller's arguments may be gone, so the continuation holds
  // copies and shares ownership of the service.
  return plex::chain(service->readToken(), [this, window, channel, dvrId, providerName, server, service, stream](
                                               const std::optional<QString>& token) {
    Globals& g = globals(*window);
    // As with library items: the token travels with this playback only.
    QMap<QString, QString> headers = g.defaultHeaders;
    // Later inserts replace earlier ones: the stream's headers win over the defaults, and the
    // token just read wins over both. `headers` is a copy, so the window's default headers never
    // receive the token.
    for (auto it = stream.headers.begin(); it != stream.headers.end(); ++it) headers.insert(it.key(), it.value());
    if (token && !token->isEmpty()) headers.insert(QLatin1String(kPlexTokenName), *token);
    const QString id = historyId(channel);
    const int64_t streamId = liveStreamId(channel);
    const QString url = stream.streamUrl.toString(QUrl::FullyEncoded);
    NavigationService& nav = g.navigationService();
    nav.setCurrentProviderName(providerName);
    nav.setCurrentCategoryName(QStringLiteral("Live TV"));
    nav.setCurrentCategoryIndex(QStringLiteral("plex_live"));
    g.currentStreamId = streamId;
    // The tuned URL is already the server's HLS form: a retry plays it again.
    g.plexHlsFallbackUrl = url;
    g.plexHlsFallbackUsed = true;
    catalog::XStream current;
    current.name = channel.title;
    // The stream carries the identifier as text, while `currentStreamId` and the record's
    // `streamId` hold its hash. The record keeps the text form in `vodStreamId`.
    current.streamId = id;
    current.streamIcon = channel.thumb.value_or(QString());
    current.epgChannelId = channel.channelIdentifier;
    current.categoryId = QStringLiteral("plex_live");
    current.streamType = QStringLiteral("live");
    current.link = current.directSource = url;
    beginPlayback(g, PlaybackLaunch::ofLiveStream(providerName, current));
    PlaybackService& playback = g.playbackService();
    playback.url = playback.upstreamUrl = url;
    playback.isLiveStream = true;
    playback.providerName = providerName;
    // `isPlexLivePlayback` recognises the channel by this value, together with `isLiveStream` and
    // the URL set above.
    playback.categoryIndex = QStringLiteral("plex_live");
    playback.categoryName = QStringLiteral("Live TV");
    playback.streamId = streamId;
    playback.vodStreamId = id;
    playback.positionMs = 0;
    playback.streamName = channel.title;
    playback.streamIcon = channel.thumb.value_or(QString());
    playback.listType = QStringLiteral("tv");
    playback.requireLocalProxy = false;
    playback.requireAuthHeaders = true;
    playback.playbackHeaderOverrides = headers;
    // Saved after the fields above are set, because `restorePlexLivePlayback` starts again from
    // the saved state.
    playback.saveToPrefs();
    // Clears a start position that an earlier item may have left; a live channel has none.
    g.initialSeekPositionMs = 0;
    catalog::ProviderDetails details = PlexPlaybackController::providerDetails();
    details.name = QStringLiteral("Plex Live TV");
    const QUrl tuned = stream.streamUrl;
    return VideoControl::of(*window).launchVideoURLAndPopContext(url, true, details).map(
        [this, window, tuned, channel, dvrId, server, service](const plex::Done&) {
          // Only after the launch: a playback start stops the window's keep-alive, so one armed
          // earlier would be cancelled by its own channel. The guide lookup is not waited for.
          trackRunningProgramme(*window, channel, dvrId, server, service);
          startKeepAlive(tuned);
          return plex::Done{};
        });
  });
}

void PlexLiveTvPlaybackController::trackRunningProgramme(toolkit::WindowContext& window, const plex::PlexChannel& channel,
                                                         const QString& dvrId, const plex::PlexServer& server,
                                                         const std::shared_ptr<PlexService>& service) {
  // The programme on air is reported as if it were a library item, from
  // the point it has reached; a guide failure never stops the channel.
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(window.clock().epochMillis(), Qt::UTC);
  toolkit::WindowContext* context = &window;
  // An empty DVR id is passed on as no DVR at all.
  service->loadChannelGuide(channel, now, dvrId.isEmpty() ? std::nullopt : std::optional<QString>(dvrId), server)
      .then(nullptr, [context, now, server, service](const QList<plex::PlexProgram>& programs) {
        for (const plex::PlexProgram& p : programs) {
          // The start counts and the end does not: at 20:00 sharp the programme from 19:30 to
          // 20:00 is over and the one from 20:00 is taken. If none fits, nothing is tracked.
          if (!(p.start <= now && now < p.end)) continue;
          const QString key = p.ratingKey.value_or(p.id);
          if (key.isEmpty()) return;
          // The position is the time since the programme began: with a start at 20:00 and `now` at
          // 20:10 it is 600000 ms. `now` was taken before the guide request.
          PlexPlaybackTracker::of(*context).resumeFromContext(p.durationMs(), false, p.start.msecsTo(now), key, server,
                                                              service);
          return;
        }
      }, [](const plex::FutureError& e) {
        logI("[plex_playback] Live TV tracker setup skipped: " + plex::errorText(e));
      });
}

// Moves the keep-alive to another URL; both waits begin anew.
void PlexLiveTvPlaybackController::refreshKeepAliveForUri(const QUrl& uri) {
  stopKeepAlive();
  startKeepAlive(uri);
}

void PlexLiveTvPlaybackController::startKeepAlive(const QUrl& uri) {
  // Clears the earlier timers first, so there is never more than one set running. Pings then fall
  // at 5 s, 30 s, 60 s and so on.
  stopKeepAlive();
  keepAliveUri_ = uri;
  keepAliveTimer_ = context_.clock().startPeriodic(toolkit::Millis(30000), [this] { pingKeepAlive(); });
  firstPing_ = context_.clock().start(toolkit::Millis(5000), [this] { pingKeepAlive(); });
}

// May be called when nothing runs, as the first `startKeepAlive` does. Dropping the URL is also
// what makes `keepAliveRunning` false.
void PlexLiveTvPlaybackController::stopKeepAlive() {
  keepAliveTimer_.cancel();
  // Unlike a timer left to find no URL, the first ping goes with its stop:
  // a new start arms its own.
  firstPing_.cancel();
  keepAliveUri_.reset();
}

void PlexLiveTvPlaybackController::pingKeepAlive() {
  if (!keepAliveUri_) return;
  QUrl target = *keepAliveUri_;
  // Only the path changes. Host, port and query stay, so the token in the tuned URL goes along
  // with the ping, and the log line below has to mask it.
  target.setPath(QStringLiteral("/status/sessions/background"));
  logI("[plex_keepalive] GET " + maskUri(target));
  // A failed ping is only logged; the periodic timer stays armed and the next one tries again.
  context_.rest().get(target, toolkit::Millis(5000)).then(nullptr, [](const toolkit::RestResponse&) {},
      [](const toolkit::FutureError& error) {
        logW("[plex_playback] background session ping failed: " + QString::fromStdString(error.message));
      });
}

namespace {
// "2-1" as {2, 1}; empty when the text does not start with a digit.
QList<int64_t> numberParts(const std::optional<QString>& number) {
  QList<int64_t> parts;
  if (!number) return parts;
  for (const QString& piece : number->split(QRegularExpression(QStringLiteral("[-.]")))) {
    bool ok = false;
    const int64_t v = piece.trimmed().toLongLong(&ok);
    // The first piece that is not wholly a number ends the list: "2-1a" gives {2}, and "A5" gives
    // an empty list, which sorts as unnumbered.
    if (!ok) break;
    parts << v;
  }
  return parts;
}
}  // namespace

void sortPlexChannels(QList<plex::PlexChannel>& channels) {
  // Stable, so channels that compare equal, such as "2-1" and "2.1", keep the order they came in.
  std::stable_sort(channels.begin(), channels.end(), [](const plex::PlexChannel& a, const plex::PlexChannel& b) {
    const QList<int64_t> x = numberParts(a.number), y = numberParts(b.number);
    // Exactly one of the two has a number, and that one goes first.
    if (x.isEmpty() != y.isEmpty()) return !x.isEmpty();
    if (x.isEmpty()) return a.title.compare(b.title, Qt::CaseInsensitive) < 0;
    // Compares number by number, with a shorter list before a longer one that begins the same: {2}
    // before {2, 1}, and both before {10}. Compared as text, "10" would come before "2".
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
  });
}

}  // namespace app
