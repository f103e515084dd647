/*
 * Turns playback events into calls on the window's BufferingIndicatorModel. A media switch arms a
 * short timer for the loading look; the await methods open a wait held in waiting_, target_ and
 * waiting_since_, which timeChanged() tests against the player's clock. Two further timers can end
 * the wait when the clock does not, and their callbacks look at waiting_ first, so a wait that is
 * already over is left alone.
 */
#include "services/playback_spinner.h"

#include <cmath>

#include "services/buffering_indicator_model.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app {

PlaybackSpinner::PlaybackSpinner(toolkit::WindowContext& context, std::function<bool()> playing)
    : context_(context), playing_(std::move(playing)) {}

BufferingIndicatorModel& PlaybackSpinner::indicator() { return context_.service<BufferingIndicatorModel>(); }

void PlaybackSpinner::mediaRequested() {
  BufferingIndicatorModel& spinner = indicator();
  // Returning before clearWaiting() keeps the seek's target, so timeChanged() can still end that
  // wait.
  if (spinner.state() == IndicatorState::seeking) {
    logI(QStringLiteral("NativeAppCommunication: setMedia called during seeking - preserving seeking indicator"));
    return;
  }
  clearWaiting();
  const bool showing =
      spinner.isVisible() && (spinner.state() == IndicatorState::loading || spinner.state() == IndicatorState::buffering);
  if (showing) return;
  spinner.hide(QStringLiteral("new_media_starting"));
  // The callback tests no state, so abandoning the switch takes cancelLoading() or cancelTimers();
  // clearWaiting() does not stop it.
  loading_ = context_.clock().start(toolkit::Millis(50), [this] { indicator().showLoading(QStringLiteral("Loading...")); });
}

void PlaybackSpinner::cancelLoading() { loading_.cancel(); }

bool PlaybackSpinner::shouldLogBuffering(double level) {
  const toolkit::Millis now = context_.clock().now();
  // A level strictly between 0 and 100 is dropped only when it is both under a second and under 5
  // points from the last logged one. After a logged 40, a 43 within that second is skipped, and a
  // following 46 is logged because it is compared with 40, not 43.
  if (level > 0 && level < 100 && last_buffering_log_at_ && now - *last_buffering_log_at_ < toolkit::Millis(1000) &&
      std::abs(level - last_buffering_log_level_) < 5)
    return false;
  last_buffering_log_level_ = level;
  last_buffering_log_at_ = now;
  return true;
}

void PlaybackSpinner::bufferingLevel(double level) {
  const bool buffering = level < 100;
  if (shouldLogBuffering(level)) {
    logI(QStringLiteral("NativeAppCommunication: onBuffering level: %1%, isActivelyBuffering: %2")
             .arg(level)
             .arg(buffering ? "true" : "false"));
  }
  if (buffering) indicator().updateProgress(level);
  else indicator().hide(QStringLiteral("progress_complete"));
}

void PlaybackSpinner::awaitPicture() {
  waiting_ = true;
  waiting_since_ = context_.clock().now();
  render_check_ = context_.clock().start(toolkit::Millis(500), [this] {
    if (!playing_() || !waiting_) return;
    waiting_ = false;
    indicator().hide(QStringLiteral("playing_state_confirmed"));
  });
}

void PlaybackSpinner::awaitResume(int64_t targetMs) {
  if (indicator().state() != IndicatorState::seeking) indicator().showSeeking();
  awaitPosition(targetMs);
  render_safety_ = context_.clock().start(toolkit::Millis(20000), [this] {
    if (!waiting_) return;
    logW(QStringLiteral("_handlePlayingState: Safety timeout - hiding indicator after 20s"));
    waiting_ = false;
    target_.reset();
    indicator().hide(QStringLiteral("playing_state_timeout"));
  });
}

void PlaybackSpinner::awaitPosition(int64_t targetMs) {
  waiting_ = true;
  target_ = targetMs;
  waiting_since_ = context_.clock().now();
}

void PlaybackSpinner::timeChanged(int64_t timeMs) {
  if (!waiting_ || timeMs <= 0) return;
  bool confirmed = false;
  // With a target the elapsed time does not count, so a clock still running at the old position
  // cannot end a seek. The bounds are exclusive: for a target of 60000 ms, 57001 to 62999 confirm.
  if (target_) {
    confirmed = std::llabs(timeMs - *target_) < 3000;
  } else if (waiting_since_) {
    confirmed = context_.clock().now() - *waiting_since_ > toolkit::Millis(200);
  }
  if (!confirmed) return;
  clearWaiting();
  render_safety_.cancel();
  logI(QStringLiteral("_handleDetailedTimeChanged: Video rendering confirmed at %1").arg(timeMs));
  indicator().hide(QStringLiteral("video_rendering_confirmed"));
}

void PlaybackSpinner::clearWaiting() {
  waiting_ = false;
  target_.reset();
  waiting_since_.reset();
}

void PlaybackSpinner::cancelTimers() {
  render_check_.cancel();
  render_safety_.cancel();
  loading_.cancel();
}

}  // namespace app
