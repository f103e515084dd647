#pragma once
// Which of LibVLC's messages reach the host's log, and in what words.
//
// Only warnings and errors. Without a working sound device LibVLC reports
// the failure to open it (and the audio output that could not be made) for
// every stream and every retry, many times a minute: that is said once, the
// first time. Any other message that repeats word for word is written at
// most once a minute, with the count of the ones held back.
//
// Thread-safe: LibVLC calls from any of its threads.
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace catalog::log {
class RepeatLimiter;
}

namespace orvel::player {

class LibVlcLogFilter {
 public:
  using Clock = std::chrono::steady_clock;

  LibVlcLogFilter();
  ~LibVlcLogFilter();
  LibVlcLogFilter(const LibVlcLogFilter&) = delete;
  LibVlcLogFilter& operator=(const LibVlcLogFilter&) = delete;

  // The line to write for a message of LibVLC's `level` (its LIBVLC_*
  // value) and text, or nothing.
  std::optional<std::string> admit(int level, std::string_view text, Clock::time_point now = Clock::now());

  static bool IsSoundDeviceFailure(std::string_view text);

 private:
  std::atomic<bool> soundDeviceSaid_{false};
  std::unique_ptr<catalog::log::RepeatLimiter> repeats_;
};

}  // namespace orvel::player
