#pragma once
// The state of the playback bottom sheet that the home shell shows over the
// video: open or closed, full size or compact, opened because playback was
// paused, and its close timer. The shell owns one; the sheet's screens read
// it. GUI-thread only.
#include <functional>

#include "clock/clock.h"

namespace app {

class BottomSheetState {
 public:
  static constexpr toolkit::Millis kLongTimeout{15000};  // full size, or any VOD sheet
  static constexpr toolkit::Millis kLiveCompactTimeout{2000};
  static constexpr toolkit::Millis kHeldLook{1000};

  bool isOpen() const { return open_; }
  bool fullSize() const { return full_size_; }
  void setFullSize(bool full) { full_size_ = full; }
  bool openedDueToPause() const { return opened_due_to_pause_; }

  void markOpen(bool fullSize, bool openedDueToPause);
  // Closes the sheet and cancels its close timer.
  void close();

  static toolkit::Millis timeoutFor(bool fullSize, bool live) {
    return fullSize || !live ? kLongTimeout : kLiveCompactTimeout;
  }
  // (Re)starts the close timer: `action` runs once when it expires, and
  // only while the sheet is still open.
  void setupCloseTimer(toolkit::Clock& clock, toolkit::Millis timeout, std::function<void()> action);
  // A user action in the open sheet: restarts the timer with the last
  // timeout, at least the long one; a closed sheet is left alone.
  void resetCloseTimer(toolkit::Clock& clock, std::function<void()> action);
  // While `held` says so (a dialog opened from the sheet is over it) an
  // expiring timer does not close the sheet; once free again the long
  // timeout runs from then.
  void setHeldWhile(std::function<bool()> held) { held_ = std::move(held); }
  toolkit::Millis closeTimeout() const { return close_timeout_; }
  bool closeTimerActive() const { return close_timer_.isActive(); }

 private:
  bool open_ = false;
  bool full_size_ = false;
  bool opened_due_to_pause_ = false;
  toolkit::Millis close_timeout_ = kLongTimeout;
  void arm(toolkit::Clock& clock, toolkit::Millis delay, std::function<void()> action);

  toolkit::Timer close_timer_;
  std::function<bool()> held_;
  bool was_held_ = false;
};

}  // namespace app
