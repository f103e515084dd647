#pragma once
// Reports the progress of the window's Plex playback to its server as
// timeline updates (buffering at the start, playing while the position
// advances, paused, stopped), marks the item watched at 95 %, and keeps the
// last Plex playback in the preferences ("plex.playback.*") for resume and
// the next episode.
//
// One tracker per window (`of`): each window has its own player. At most one
// playback is followed at a time. The playback bridge feeds it through the
// window's PlaybackHooks (position, pause, stop). Wall-clock time is the
// window's Clock. It holds the service it reports through (shared) and
// disposes it at `stop` only when it owns it. GUI thread only.
#include <cstdint>
#include <memory>
#include <optional>

#include <QString>

#include "models/plex_item.h"
#include "models/plex_playback.h"
#include "utils/plex_future.h"

namespace toolkit {
class WindowContext;
class Clock;
}  // namespace toolkit

namespace app {

class PlexService;

class PlexPlaybackTracker {
 public:
  explicit PlexPlaybackTracker(toolkit::WindowContext& context);
  ~PlexPlaybackTracker();
  static PlexPlaybackTracker& of(toolkit::WindowContext& context);

  bool isActive() const { return active_; }
  // True from a session's start until `stop` (the bridge counts the
  // playback as Plex's while it is set).
  bool persistentPlexPlayback() const { return active_; }

  void start(const plex::PlexItem& item, std::shared_ptr<PlexService> service);
  void resumeFromContext(int64_t durationMs, bool ownsService, std::optional<int64_t> startPositionMs,
                         const QString& ratingKey, const plex::PlexServer& server,
                         std::shared_ptr<PlexService> service);
  // A player report; `durationMs` below 1 means unknown.
  void handlePositionUpdate(int64_t positionMs, int64_t durationMs);
  void handlePause();
  void stop();

  const std::optional<QString>& ratingKey() const { return ratingKey_; }
  // The URL this session's playback was handed to the player with; another
  // launch's URL ends the session.
  void setPlaybackUrl(const QString& url) { playbackUrl_ = url; }
  const QString& playbackUrl() const { return playbackUrl_; }
  plex::PlexTimelineState lastState() const { return lastState_; }

 private:
  void configure(std::shared_ptr<PlexService> service, const plex::PlexServer& server, const QString& ratingKey,
                 int64_t durationMs, bool ownsService, std::optional<int64_t> startPositionMs);
  bool shouldSend(int64_t positionMs, int64_t nowMs);
  void sendTimelineUpdate(plex::PlexTimelineState state, std::optional<int64_t> positionMs,
                          std::optional<int64_t> durationMs);
  void persistContext(std::optional<int64_t> positionMs);

  toolkit::Clock& clock_;
  bool active_ = false;
  std::shared_ptr<PlexService> service_;
  std::optional<plex::PlexServer> server_;
  std::optional<QString> ratingKey_;
  int64_t durationMs_ = 0;
  bool watchedMarked_ = false;
  bool sending_ = false;
  bool ownsService_ = false;
  std::optional<int64_t> lastSentPositionMs_;
  std::optional<int64_t> lastSentAtMs_;
  plex::PlexTimelineState lastState_ = plex::PlexTimelineState::stopped;
  // Answers of a session that was replaced are not applied to the next.
  uint64_t session_ = 0;
  QString playbackUrl_;
};

}  // namespace app
