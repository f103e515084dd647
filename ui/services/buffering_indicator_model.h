#pragma once
// The one state holder of the window's playback spinner. Writers are the
// channel client's commands and player events, the launch steps and the
// retry policy; the view (`BufferingIndicator`) only reads it.
//
// It is built to survive contradictory event streams: every entry point
// checks the current state, for 15 s after an error hide every re-show is
// refused, and two time-outs in a row make it sticky until real progress,
// the host's explicit hide or a forced hide ends that.
//
// A WindowContext service; timers run on the window's clock. The position
// query (set by the channel client) answers none when it fails. GUI thread
// only.
#include <cstdint>
#include <functional>
#include <optional>

#include <QString>

#include "clock/clock.h"
#include "future/future.h"
#include "notify/change_notifier.h"

namespace toolkit {
class WindowContext;
}

namespace app {

enum class IndicatorState { hidden, loading, buffering, seeking, retrying };

class BufferingIndicatorModel : public toolkit::ChangeNotifier {
  Q_OBJECT
 public:
  using PositionQuery = std::function<toolkit::Future<std::optional<int64_t>>()>;
  static constexpr toolkit::Millis kTimeout{15000};
  static constexpr toolkit::Millis kSeekTimeout{20000};
  static constexpr toolkit::Millis kReconnectTimeout{30000};
  static constexpr toolkit::Millis kSeekPoll{250};
  static constexpr toolkit::Millis kRetryBlink{500};

  explicit BufferingIndicatorModel(toolkit::WindowContext& context);
  explicit BufferingIndicatorModel(toolkit::Clock& clock);
  ~BufferingIndicatorModel() override;

  void setPositionQuery(PositionQuery query) { position_ = std::move(query); }
  // Told when a spinner times out (no progress in time), with the state it
  // timed out in, before it hides.
  void setTimeoutListener(std::function<void(IndicatorState)> listener) { timeout_listener_ = std::move(listener); }

  void showLoading(const QString& message);
  void startBuffering();
  void updateProgress(double percent);
  toolkit::Future<toolkit::Done> showSeeking();
  void onPlaybackProgress(int64_t positionMs);
  void showReconnecting(const QString& message);
  void showRetry(const QString& message, const std::optional<QString>& errorCode, int retryNumber);
  void hide(const QString& reason);
  void hideBuffering(const QString& reason);
  void forceHide(const QString& reason);
  void forceReset();
  void setVideoStarted();
  void dispose();

  bool isVisible() const { return visible_; }
  IndicatorState state() const { return state_; }
  const QString& text() const { return text_; }
  double progress() const { return progress_; }
  double lastPercent() const { return last_percent_; }
  bool isRetrying() const { return retrying_; }
  const std::optional<QString>& retryMessage() const { return retry_message_; }
  // The warning look of a buffering spinner that timed out more than once.
  bool warning() const { return consecutive_timeouts_ > 1 || force_visible_; }
  int consecutiveTimeouts() const { return consecutive_timeouts_; }
  bool forceVisible() const { return force_visible_; }

 private:
  bool blockedByError(const char* operation, bool clearWhenPast);
  void resetTimeoutTimer(toolkit::Millis delay = kTimeout);
  std::function<void(IndicatorState)> timeout_listener_;
  void stopSeekPoll();
  void stopTimers();
  void pollSeek();
  int64_t wholeSecondsSince(toolkit::Millis then) const;

  toolkit::Clock& clock_;
  PositionQuery position_;
  bool visible_ = false;
  IndicatorState state_ = IndicatorState::hidden;
  QString text_;
  double progress_ = 0.0;
  double last_percent_ = 0.0;
  bool retrying_ = false;
  std::optional<toolkit::Millis> last_update_;
  int consecutive_timeouts_ = 0;
  bool force_visible_ = false;
  bool error_force_hide_ = false;
  toolkit::Millis error_force_hide_time_{0};
  std::optional<int64_t> seek_start_position_;
  std::optional<QString> retry_message_;
  toolkit::Timer timeout_;
  toolkit::Timer seek_poll_;
  toolkit::Timer retry_blink_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The indicator state's name in log lines ("loading", ...).
QString indicatorStateName(IndicatorState state);

}  // namespace app
