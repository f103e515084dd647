#pragma once
// Starts a tuned Plex live channel in the window's player and keeps the
// server's session alive while it plays: a GET of the tuned URL's
// "/status/sessions/background" 5 s after the start and every 30 s. The
// keep-alive stops at every other playback start of the window (through
// PlaybackHooks::playbackStarting), at the player's stop or error, and when
// the window closes. A live channel looks like an ordinary live channel to
// the rest of the UI: category "plex_live", stream id the 31-bit stable
// hash of its identifier.
//
// One per window (`of`); the keep-alive runs on the window's clock and
// RestClient. GUI thread only.
#include <memory>
#include <optional>

#include <QString>
#include <QUrl>

#include "clock/clock.h"
#include "models/plex_live_tv.h"
#include "models/plex_playback.h"
#include "models/plex_server.h"
#include "records/xchannel.h"
#include "utils/plex_future.h"

namespace toolkit {
class WindowContext;
}

namespace app {

class PlexService;

// Whether the window plays a Plex live channel: a live playback in the
// category that only this controller gives its channels.
bool isPlexLivePlayback(toolkit::WindowContext& context);

class PlexLiveTvPlaybackController {
 public:
  explicit PlexLiveTvPlaybackController(toolkit::WindowContext& context);
  ~PlexLiveTvPlaybackController();
  static PlexLiveTvPlaybackController& of(toolkit::WindowContext& context);

  plex::Future<plex::Done> play(const plex::PlexChannel& channel, const QString& dvrId, const QString& providerName,
                                const plex::PlexServer& server, std::shared_ptr<PlexService> service,
                                const plex::PlexStream& stream);
  // Tunes the channel of a channel-history entry again on its server and
  // tuner (fresh session and token) and plays it; false when it is not a
  // Plex live entry or anything on the way fails (logged, nothing shown).
  plex::Future<bool> resumeFromHistoryChannel(const catalog::XChannel& channel,
                                              const std::optional<QString>& providerName);
  void refreshKeepAliveForUri(const QUrl& uri);
  void stopKeepAlive();
  bool keepAliveRunning() const { return keepAliveUri_.has_value(); }
  // The URL the keep-alive follows (with its token).
  const std::optional<QUrl>& keepAliveUri() const { return keepAliveUri_; }

  // The channel's history id: `channelIdentifier`, else `id`.
  static QString historyId(const plex::PlexChannel& channel);
  static int64_t liveStreamId(const plex::PlexChannel& channel);
  // The history entry the live TV page records for a start.
  static catalog::XChannelHistory historyEntry(const plex::PlexChannel& channel, const QString& providerName,
                                               const QString& serverId, const QString& dvrId, int64_t nowMs);
  // What a history entry names: server and DVR from its category id, the
  // channel's key and identifier from its guide id (the identifier falls
  // back to the entry's name).
  struct HistoryMetadata {
    std::optional<QString> serverId, dvrId, channelKey;
    QString channelIdentifier;
  };
  static HistoryMetadata extractHistoryMetadata(const catalog::XChannel& channel);
  // Local before direct before relay, secure first in each.
  static std::optional<plex::PlexConnection> autoConnection(const plex::PlexServer& server);
  // The line-up's channel of the entry, else one made from what it names.
  static plex::PlexChannel matchHistoryChannel(const QString& channelIdentifier,
                                               const std::optional<QString>& channelKey,
                                               const QList<plex::PlexChannel>& channels, const QString& name);
  // The URL with the "X-Plex-Token" value shown as "***".
  static QString maskUri(const QUrl& uri);

 private:
  void trackRunningProgramme(toolkit::WindowContext& window, const plex::PlexChannel& channel, const QString& dvrId,
                             const plex::PlexServer& server, const std::shared_ptr<PlexService>& service);
  void startKeepAlive(const QUrl& uri);
  void pingKeepAlive();

  toolkit::WindowContext& context_;
  toolkit::Timer keepAliveTimer_;
  toolkit::Timer firstPing_;
  std::optional<QUrl> keepAliveUri_;
};

// The saved live playback of the window, started again through its channel
// history entry (or, without one, what the saved state names).
plex::Future<bool> restorePlexLivePlayback(toolkit::WindowContext& context);

// Channels by number: "2" before "2-1" before "10", unnumbered last (by title).
void sortPlexChannels(QList<plex::PlexChannel>& channels);

}  // namespace app
