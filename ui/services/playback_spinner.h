#pragma once
// What a media switch and the player's progress mean for the window's
// spinner (BufferingIndicatorModel): the loading look 50 ms after a switch
// starts, the buffering percentages, and the wait for the first picture
// after Playing, after a seek or at a resume position, which the player's
// clock ends (a time more than 200 ms after Playing, or one within 3 s of
// the target position); a resume that never gets there hides after 20 s.
//
// Owned by the window's channel client; `playing` is the client's playing
// state. GUI thread only.
#include <cstdint>
#include <functional>
#include <optional>

#include "clock/clock.h"

namespace toolkit {
class WindowContext;
}

namespace app {

class BufferingIndicatorModel;

class PlaybackSpinner {
 public:
  PlaybackSpinner(toolkit::WindowContext& context, std::function<bool()> playing);

  // A new media was asked for: a seek's look stays; otherwise the loading
  // look follows unless a loading or buffering one already shows.
  void mediaRequested();
  // A failure or a reset: the loading look still to come does not.
  void cancelLoading();
  // The host's buffering level in percent: below 100 it shows.
  void bufferingLevel(double level);

  // Whether a first picture is awaited.
  bool waiting() const { return waiting_; }
  // Playing without a resume: the picture counts as shown 500 ms on.
  void awaitPicture();
  // Playing with a resume to `targetMs`: the seeking look until the clock gets there.
  void awaitResume(int64_t targetMs);
  // A seek to `targetMs` went out.
  void awaitPosition(int64_t targetMs);
  // The player's clock; it may end the wait.
  void timeChanged(int64_t timeMs);
  void clearWaiting();
  void cancelTimers();

 private:
  BufferingIndicatorModel& indicator();
  bool shouldLogBuffering(double level);

  toolkit::WindowContext& context_;
  std::function<bool()> playing_;
  bool waiting_ = false;
  std::optional<int64_t> target_;
  std::optional<toolkit::Millis> waiting_since_;
  toolkit::Timer loading_;
  toolkit::Timer render_check_;
  toolkit::Timer render_safety_;
  std::optional<toolkit::Millis> last_buffering_log_at_;
  double last_buffering_log_level_ = 0;
};

}  // namespace app
