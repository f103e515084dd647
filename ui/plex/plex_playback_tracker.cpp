/*
 * Reports one playback at a time to its Plex server and saves the same progress locally for a
 * later restore. configure opens a session with a "buffering" report, position ticks pass through
 * a throttle, and pause and stop send their own state at the last known position. A session
 * counter ties each position request to the playback that sent it, so an answer arriving after a
 * switch changes nothing.
 */
#include "plex/plex_playback_tracker.h"

#include "clock/clock.h"
#include "plex/plex_service.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app {

namespace {
const QString kTag = QStringLiteral("[PlexPlaybackTracker] ");
void info(const QString& line) { logI(kTag + line); }
QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
}  // namespace

PlexPlaybackTracker::PlexPlaybackTracker(toolkit::WindowContext& context) : clock_(context.clock()) {}

// A window closing ends its playback's session.
PlexPlaybackTracker::~PlexPlaybackTracker() { stop(); }

PlexPlaybackTracker& PlexPlaybackTracker::of(toolkit::WindowContext& context) {
  return context.service<PlexPlaybackTracker>();
}

void PlexPlaybackTracker::start(const plex::PlexItem& item, std::shared_ptr<PlexService> service) {
  info("start item=" + item.title + " ratingKey=" + item.ratingKey);
  // The service is borrowed here, so stopping leaves it usable for its other holders. An unknown
  // duration is stored as 0, and position updates then rely on the player's own duration.
  configure(std::move(service), item.server, item.ratingKey, item.durationMs.value_or(0), false, item.viewOffsetMs);
}

void PlexPlaybackTracker::resumeFromContext(int64_t durationMs, bool ownsService, std::optional<int64_t> startPositionMs,
                                            const QString& ratingKey, const plex::PlexServer& server,
                                            std::shared_ptr<PlexService> service) {
  info("resume ratingKey=" + ratingKey + " ownsService=" + flag(ownsService));
  configure(std::move(service), server, ratingKey, durationMs, ownsService, startPositionMs);
}

void PlexPlaybackTracker::configure(std::shared_ptr<PlexService> service, const plex::PlexServer& server,
                                    const QString& ratingKey, int64_t durationMs, bool ownsService,
                                    std::optional<int64_t> startPositionMs) {
  // A session replaced without `stop` still gives up the service it owned.
  if (ownsService_ && service_ && service_ != service) service_->dispose();
  // Answers still pending for the previous item compare against this number and return early,
  // which is why sending_ can be reset below while an old request is in flight.
  ++session_;
  playbackUrl_.clear();
  service_ = std::move(service);
  server_ = server;
  ratingKey_ = ratingKey;
  durationMs_ = durationMs;
  ownsService_ = ownsService;
  watchedMarked_ = false;
  sending_ = false;
  lastSentPositionMs_ = startPositionMs;
  // With no send time, shouldSend lets the first position update through at once, even though a
  // start position is already set.
  lastSentAtMs_.reset();
  active_ = true;
  lastState_ = plex::PlexTimelineState::buffering;
  // Saving and reporting both read the members, so they come after the whole session has been
  // filled in.
  persistContext(startPositionMs);
  sendTimelineUpdate(plex::PlexTimelineState::buffering, startPositionMs, durationMs_);
}

// Both the clock and the position must have moved on by 5 s. After a report at 10000 ms, position
// 15000 passes 5 s later, but 14999 is held even after 6 s because its delta truncates to 4. A
// step backwards passes at once; a jump forwards waits for the clock.
bool PlexPlaybackTracker::shouldSend(int64_t p, int64_t nowMs) {
  if (!lastSentAtMs_ || !lastSentPositionMs_) return true;
  if (p < *lastSentPositionMs_) {
    info(QString("position decreased last=%1 new=%2").arg(*lastSentPositionMs_).arg(p));
    return true;
  }
  const int64_t sinceS = (nowMs - *lastSentAtMs_) / 1000;
  const int64_t deltaS = (p - *lastSentPositionMs_) / 1000;
  if (nowMs - *lastSentAtMs_ >= 5000 && deltaS >= 5) return true;
  info(QString("throttle timeSince=%1s delta=%2s").arg(sinceS).arg(deltaS));
  return false;
}

void PlexPlaybackTracker::handlePositionUpdate(int64_t p, int64_t d) {
  // Position 0 is ignored as well, so a player that has not moved yet cannot overwrite the saved
  // progress.
  if (!active_ || !service_ || !server_ || !ratingKey_ || p < 1) {
    info(QString("handlePositionUpdate ignored active=%1 serviceNull=%2 serverNull=%3 ratingNull=%4 position=%5")
             .arg(flag(active_), flag(!service_), flag(!server_), flag(!ratingKey_))
             .arg(p));
    return;
  }
  // The player's measured duration takes precedence over the item's.
  const int64_t D = d >= 1 ? d : durationMs_;
  const int64_t now = clock_.epochMillis();
  if (!shouldSend(p, now)) {
    info(QString("handlePositionUpdate throttled position=%1 duration=%2").arg(p).arg(d));
    return;
  }
  // One position request runs at a time. A tick arriving meanwhile sends no report but still
  // reaches the watched check below.
  if (!sending_) {
    sending_ = true;
    const uint64_t session = session_;
    service_->repository()
        .updateTimeline(*server_, *ratingKey_, D < 1 ? 0 : D, p, plex::PlexTimelineState::playing)
        .then(
            nullptr,
            [this, session, p, D, now](const plex::Done&) {
              if (session != session_) return;
              sending_ = false;
              persistContext(p);
              lastState_ = plex::PlexTimelineState::playing;
              // The throttle marks move only on success, so a failed report is tried again on the
              // next tick. The time stored is that of sending, so the request's own duration
              // counts towards the next 5 s.
              lastSentPositionMs_ = p;
              lastSentAtMs_ = now;
              info(QString("handlePositionUpdate sent position=%1 duration=%2 timeline=true").arg(p).arg(D));
            },
            [this, session](const plex::FutureError& error) {
              if (session != session_) return;
              sending_ = false;
              info("timeline failed: " + plex::errorText(error) + "\n");
              info("handlePositionUpdate skipped update due to failures timeline=false");
            });
  }
  // D > 0 guards the division. For a 60000 ms item the mark is reached at 57000. The flag is set
  // before the request, so a session asks once, whatever the answer.
  if (!watchedMarked_ && D > 0 && static_cast<double>(p) / static_cast<double>(D) >= 0.95) {
    watchedMarked_ = true;
    service_->repository().setWatched(*server_, *ratingKey_);
  }
}

void PlexPlaybackTracker::handlePause() {
  // A repeated pause is ignored until a successful position report has set the state back to
  // playing.
  if (!active_ || !service_ || !server_ || !ratingKey_ || lastState_ == plex::PlexTimelineState::paused) return;
  lastState_ = plex::PlexTimelineState::paused;
  // No position is passed in with a pause, so the last one successfully reported, or the start
  // position, stands in for it.
  sendTimelineUpdate(plex::PlexTimelineState::paused, lastSentPositionMs_, durationMs_);
  persistContext(lastSentPositionMs_);
}

// Given values win over the members. Neither the throttle nor sending_ is consulted, so a state
// change goes out even while a position report is pending.
void PlexPlaybackTracker::sendTimelineUpdate(plex::PlexTimelineState state, std::optional<int64_t> positionMs,
                                             std::optional<int64_t> durationMs) {
  if (!service_ || !server_ || !ratingKey_) return;
  const int64_t position = positionMs ? *positionMs : lastSentPositionMs_.value_or(0);
  const int64_t duration = durationMs ? *durationMs : (durationMs_ >= 1 ? durationMs_ : 0);
  info(QString("timeline state=%1 position=%2 duration=%3").arg(plex::plexTimelineStateName(state)).arg(position).arg(duration));
  // The service is held by the request, so a stopped report still goes out.
  std::shared_ptr<PlexService> service = service_;
  service->repository()
      .updateTimeline(*server_, *ratingKey_, duration, position, state)
      .then(nullptr, [service](const plex::Done&) {},
            [service](const plex::FutureError& error) { info("timeline failed: " + plex::errorText(error) + "\n"); });
}

void PlexPlaybackTracker::persistContext(std::optional<int64_t> positionMs) {
  if (!service_ || !server_ || !ratingKey_) return;
  const int64_t duration = durationMs_ < 1 ? 0 : durationMs_;
  const int64_t position = positionMs ? *positionMs : lastSentPositionMs_.value_or(0);
  info(QString("persistContext rating=%1 duration=%2 position=%3").arg(*ratingKey_).arg(duration).arg(position));
  // A failed save is only logged; playback and server reports carry on.
  service_->saveLastPlaybackContext(*server_, *ratingKey_, duration, position)
      .then(nullptr, [](const plex::Done&) {},
            [](const plex::FutureError& error) {
              logW("PlexPlaybackTracker persist failed: " + plex::errorText(error) + "\n");
            });
}

void PlexPlaybackTracker::stop() {
  // Makes a repeated stop harmless: the destructor sends no second report after an explicit stop.
  if (!active_ && !service_) return;
  std::shared_ptr<PlexService> service = service_;
  const bool owned = ownsService_;
  lastState_ = plex::PlexTimelineState::stopped;
  // The final report reads the service, server and key, so it must precede the resets below.
  sendTimelineUpdate(plex::PlexTimelineState::stopped, lastSentPositionMs_, durationMs_);
  ++session_;
  active_ = false;
  service_.reset();
  server_.reset();
  ratingKey_.reset();
  durationMs_ = 0;
  watchedMarked_ = false;
  sending_ = false;
  ownsService_ = false;
  lastSentPositionMs_.reset();
  lastSentAtMs_.reset();
  playbackUrl_.clear();
  // An owned service is disposed last, once the final report has been handed to it.
  if (owned && service) service->dispose();
}

}  // namespace app
