/*
 * Keeps the state of one window's buffering indicator and tells listeners when it changes. Show
 * calls set a state and usually arm a timer; progress, playback, a time-out or an explicit call
 * then hides it through hide or forceHide. Two flags override this flow: a recent error blocks
 * most show calls for a while, and forced visibility makes hide refuse all but a few reasons.
 * Timers and position replies arrive later, so they check the state again before acting.
 */
#include "services/buffering_indicator_model.h"

#include <algorithm>
#include <cmath>

#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app {

namespace {
// Both limits are compared with whole elapsed seconds: an error 14.9 s old counts as 14 and still
// blocks, at 15.0 s it no longer does.
constexpr int64_t kErrorWindowSeconds = 15;
constexpr int64_t kLoadingGuardSeconds = 2;

void log(const QString& text) { logD(QStringLiteral("[BufferingIndicator] ") + text); }
}  // namespace

QString indicatorStateName(IndicatorState state) {
  switch (state) {
    case IndicatorState::hidden: return QStringLiteral("hidden");
    case IndicatorState::loading: return QStringLiteral("loading");
    case IndicatorState::buffering: return QStringLiteral("buffering");
    case IndicatorState::seeking: return QStringLiteral("seeking");
    case IndicatorState::retrying: return QStringLiteral("retrying");
  }
  return {};
}

BufferingIndicatorModel::BufferingIndicatorModel(toolkit::WindowContext& context)
    : BufferingIndicatorModel(context.clock()) {}

BufferingIndicatorModel::BufferingIndicatorModel(toolkit::Clock& clock) : clock_(clock) {}

BufferingIndicatorModel::~BufferingIndicatorModel() {
  *alive_ = false;
  // Timer callbacks capture this, so they must be cancelled before the members go. Pending
  // position replies are held off by the weak pointer to alive_ instead.
  stopTimers();
}

int64_t BufferingIndicatorModel::wholeSecondsSince(toolkit::Millis then) const {
  return (clock_.now() - then).count() / 1000;
}

// True while the last error is inside its window. Once that has passed, clearWhenPast also drops
// the flag, so later calls skip the age check.
bool BufferingIndicatorModel::blockedByError(const char* operation, bool clearWhenPast) {
  if (!error_force_hide_) return false;
  const int64_t age = wholeSecondsSince(error_force_hide_time_);
  if (age < kErrorWindowSeconds) {
    log(QStringLiteral(" BLOCKING %1 - force hidden due to error %2s ago").arg(operation).arg(age));
    return true;
  }
  if (clearWhenPast) error_force_hide_ = false;
  return false;
}

// Restarts the time-out, so each call postpones the hide. Inside the error window the old timer is
// cancelled and no new one starts.
void BufferingIndicatorModel::resetTimeoutTimer(toolkit::Millis delay) {
  timeout_.cancel();
  if (error_force_hide_ && wholeSecondsSince(error_force_hide_time_) < kErrorWindowSeconds) return;
  timeout_ = clock_.start(delay, [this] {
    if (error_force_hide_ && wholeSecondsSince(error_force_hide_time_) < kErrorWindowSeconds) return;
    if (!visible_) return;
    if (timeout_listener_) {
      // The listener runs before hide and so receives the state that timed out. The copy keeps the
      // callable alive even if the listener is replaced during the call.
      auto listener = timeout_listener_;
      listener(state_);
    }
    hide(QStringLiteral("timeout"));
  });
}

void BufferingIndicatorModel::stopSeekPoll() {
  seek_poll_.cancel();
  seek_start_position_.reset();
}

void BufferingIndicatorModel::stopTimers() {
  timeout_.cancel();
  stopSeekPoll();
  retry_blink_.cancel();
}

void BufferingIndicatorModel::showLoading(const QString& message) {
  if (blockedByError("showLoading", true)) return;
  if (state_ == IndicatorState::retrying) {
    log(QStringLiteral("Ignoring showLoading - currently in retry state"));
    return;
  }
  // The guard counts from the last shown update, and hide does not reset it: loading asked for 1.9
  // s after a progress update is ignored, even if the indicator was hidden in between.
  if (last_update_ && wholeSecondsSince(*last_update_) < kLoadingGuardSeconds) {
    log(QStringLiteral("Ignoring showLoading - too soon after last update"));
    return;
  }
  visible_ = true;
  state_ = IndicatorState::loading;
  text_ = message;
  progress_ = 0;
  last_percent_ = 0;
  retrying_ = false;
  last_update_ = clock_.now();
  timeout_.cancel();  // loading has no time-out
  notifyListeners();
}

void BufferingIndicatorModel::startBuffering() {
  if (blockedByError("startBuffering", true)) return;
  if (state_ == IndicatorState::retrying) return;
  // A repeated start with no progress yet only extends the time-out; listeners are not called
  // again.
  if (visible_ && state_ == IndicatorState::buffering && last_percent_ == 0 && !retrying_) {
    resetTimeoutTimer();
    return;
  }
  visible_ = true;
  state_ = IndicatorState::buffering;
  text_.clear();
  // Progress already reported is kept: a restart at 40 percent still shows 0.40.
  if (last_percent_ == 0) progress_ = 0;
  retrying_ = false;
  last_update_ = clock_.now();
  resetTimeoutTimer();
  notifyListeners();
}

void BufferingIndicatorModel::updateProgress(double percent) {
  if (blockedByError("updateProgress", true)) return;
  if (state_ == IndicatorState::loading) return;  // the previous stream's progress
  // Drops changes too small to see: after 40, 40.3 is ignored and 40.5 passes. From 99 on
  // everything passes, so the final step to 100 is not lost.
  if (visible_ && last_percent_ < 99 && std::abs(percent - last_percent_) < 0.5) return;
  last_percent_ = percent;
  if (!visible_) {
    // Set even when percent is already 100, because hide returns early for a hidden indicator and
    // listeners would not be called.
    visible_ = true;
    state_ = IndicatorState::buffering;
    text_.clear();
    retrying_ = false;
  } else if (state_ == IndicatorState::seeking) {
    state_ = IndicatorState::buffering;
    text_.clear();
  }
  if (consecutive_timeouts_ > 0) consecutive_timeouts_ = 0;
  if (percent >= 100) {
    hide(QStringLiteral("progress_complete"));
    return;
  }
  // Capped below 1, since completion is handled above by hiding: 99.7 gives 0.99, and a negative
  // percent gives 0.
  progress_ = std::clamp(percent / 100.0, 0.0, 0.99);
  retrying_ = false;
  last_update_ = clock_.now();
  resetTimeoutTimer();
  notifyListeners();
}

// Notes the position at the start of the seek, then shows the indicator; the future completes once
// it is shown. With a position source this waits for its reply. A missing source or a failed reply
// starts without a position, so polling cannot detect the end and the time-out or another call
// must hide it.
toolkit::Future<toolkit::Done> BufferingIndicatorModel::showSeeking() {
  toolkit::Promise<toolkit::Done> done;
  auto begin = [this, done](std::optional<int64_t> start) {
    seek_start_position_ = start;
    visible_ = true;
    state_ = IndicatorState::seeking;
    text_ = QStringLiteral("Seeking");
    progress_ = 0;
    last_percent_ = 0;
    retrying_ = false;
    last_update_ = clock_.now();
    seek_poll_ = clock_.startPeriodic(kSeekPoll, [this] { pollSeek(); });
    timeout_.cancel();
    timeout_ = clock_.start(kSeekTimeout, [this] {
      if (state_ != IndicatorState::seeking) return;
      stopSeekPoll();
      hide(QStringLiteral("seeking_timeout"));
    });
    notifyListeners();
    done.complete({});
  };
  if (!position_) {
    begin(std::nullopt);
    return done.future();
  }
  std::weak_ptr<bool> alive = alive_;
  position_().then(
      nullptr,
      [alive, begin](const std::optional<int64_t>& position) {
        if (!alive.expired()) begin(position);
      },
      [alive, begin](const toolkit::FutureError&) {
        if (!alive.expired()) begin(std::nullopt);
      });
  return done.future();
}

void BufferingIndicatorModel::pollSeek() {
  if (state_ != IndicatorState::seeking) {
    stopSeekPoll();
    return;
  }
  if (!position_) return;
  std::weak_ptr<bool> alive = alive_;
  position_().then(nullptr, [this, alive](const std::optional<int64_t>& position) {
    // The reply may come after the seek has ended or the model has been destroyed; it must not
    // hide a newer state.
    if (alive.expired() || state_ != IndicatorState::seeking) return;
    if (!position || !seek_start_position_) return;
    // The distance counts in both directions: from 10000, 10500 is still seeking, while 10501 or
    // 9400 ends it.
    if (std::llabs(*position - *seek_start_position_) > 500) {
      stopSeekPoll();
      hide(QStringLiteral("seek_progress_detected"));
    }
  });
}

void BufferingIndicatorModel::onPlaybackProgress(int64_t) {
  if (!visible_ || state_ == IndicatorState::retrying) return;
  if (state_ == IndicatorState::seeking) stopSeekPoll();
  // Cleared here because hide accepts "playback_progress" while forced visible but does not clear
  // the flag or the counter for it.
  force_visible_ = false;
  consecutive_timeouts_ = 0;
  hide(QStringLiteral("playback_progress"));
}

void BufferingIndicatorModel::showReconnecting(const QString& message) {
  if (blockedByError("showReconnecting", true)) return;
  visible_ = true;
  state_ = IndicatorState::retrying;
  text_ = message;
  progress_ = 0;
  last_percent_ = 0;
  retrying_ = true;
  last_update_ = clock_.now();
  timeout_.cancel();
  timeout_ = clock_.start(kReconnectTimeout, [this] {
    if (state_ == IndicatorState::retrying) hide(QStringLiteral("reconnecting_timeout"));
  });
  notifyListeners();
}

// Makes the indicator sticky and builds its own text; message is only stored. Retry 2 with code
// "503" reads "Retrying (2/7) - Error 503...", retry 0 without a code just "Retrying...".
void BufferingIndicatorModel::showRetry(const QString& message, const std::optional<QString>& errorCode,
                                        int retryNumber) {
  retry_message_ = message;
  force_visible_ = true;
  QString text = QStringLiteral("Retrying");
  if (retryNumber >= 1) text += QStringLiteral(" (%1/7)").arg(retryNumber);
  if (errorCode) text += QStringLiteral(" - Error ") + *errorCode;
  text += QStringLiteral("...");
  text_ = text;
  visible_ = true;
  state_ = IndicatorState::retrying;
  progress_ = 0;
  retrying_ = true;
  last_update_ = clock_.now();
  resetTimeoutTimer();
  // After the blink the text gives way to plain buffering, but forced visibility stays on, so an
  // ordinary time-out still cannot hide it.
  retry_blink_ = clock_.start(kRetryBlink, [this] {
    if (!retrying_ || state_ != IndicatorState::retrying) return;
    retrying_ = false;
    state_ = IndicatorState::buffering;
    text_.clear();
    notifyListeners();
  });
  notifyListeners();
}

// The reason decides the outcome, so its exact spelling matters. "forced_reset" is the one reason
// handled while already hidden.
void BufferingIndicatorModel::hide(const QString& reason) {
  if (!visible_ && reason != QLatin1String("forced_reset")) return;
  static const QStringList kEndsSticky = {"progress_complete", "video_started", "seek_progress_detected",
                                          "playback_progress", "forced_reset"};
  if (force_visible_ && !kEndsSticky.contains(reason)) {
    log(QStringLiteral(" Hide BLOCKED by _forceVisible flag! (%1)").arg(reason));
    // A refused hide restarts the time-out, so the question comes up again later. With no
    // progress, listeners are called 50 ms afterwards.
    resetTimeoutTimer();
    if (progress_ > 0) return;
    retrying_ = false;
    clock_.singleShot(toolkit::Millis(50), this, [this] { notifyListeners(); });
    return;
  }
  if (reason == QLatin1String("timeout")) {
    ++consecutive_timeouts_;
    // The second time-out in a row still hides the indicator, but the next one shown is sticky:
    // its time-out is refused above, before it is counted.
    if (consecutive_timeouts_ >= 2) {
      force_visible_ = true;
      log(QStringLiteral("Multiple timeouts detected, enabling forced visibility mode"));
    }
  } else if (reason == QLatin1String("progress_complete") || reason == QLatin1String("video_started")) {
    consecutive_timeouts_ = 0;
    force_visible_ = false;
  }
  log(QStringLiteral("hide: ") + reason);
  visible_ = false;
  state_ = IndicatorState::hidden;
  text_.clear();
  retrying_ = false;
  stopTimers();
  notifyListeners();
}

void BufferingIndicatorModel::hideBuffering(const QString& reason) {
  force_visible_ = false;
  consecutive_timeouts_ = 0;
  forceHide(reason);
}

// Hides regardless of forced visibility and calls listeners even if nothing was visible. A reason
// containing one of these lower-case words, such as "network error", also starts the error window;
// "stopped" would not.
void BufferingIndicatorModel::forceHide(const QString& reason) {
  if (reason.contains("error") || reason.contains("failed") || reason.contains("permanent") ||
      reason.contains("native")) {
    error_force_hide_ = true;
    error_force_hide_time_ = clock_.now();
  }
  log(QStringLiteral("forceHide: ") + reason);
  visible_ = false;
  state_ = IndicatorState::hidden;
  text_.clear();
  retrying_ = false;
  progress_ = 0;
  last_percent_ = 0;
  force_visible_ = false;
  consecutive_timeouts_ = 0;
  stopTimers();
  notifyListeners();
}

void BufferingIndicatorModel::forceReset() {
  visible_ = false;
  state_ = IndicatorState::hidden;
  text_.clear();
  progress_ = 0;
  last_percent_ = 0;
  consecutive_timeouts_ = 0;
  force_visible_ = false;
  retry_message_.reset();
  // Ends the error window at once, so the next show call is not blocked.
  error_force_hide_ = false;
  stopTimers();
  // The fields are already reset; this call is what reaches the listeners.
  hide(QStringLiteral("forced_reset"));
}

void BufferingIndicatorModel::setVideoStarted() {
  // Cleared before the visibility test, so a start seen while hidden also ends stickiness.
  consecutive_timeouts_ = 0;
  force_visible_ = false;
  if (!visible_) return;
  hide(state_ == IndicatorState::seeking ? QStringLiteral("seek_progress_detected") : QStringLiteral("video_started"));
}

void BufferingIndicatorModel::dispose() { stopTimers(); }

}  // namespace app
