#pragma once
// Which of LibVLC's messages reach the host's log, and in what words.
//
// Only warnings and errors. Without a working sound device LibVLC reports
// the failure to open it (and the audio output that could not be made) for
// every stream and every retry, many times a minute: that is said once, the
// first time. Any other message that repeats word for word is written at
// most once a minute, with the count of the ones held back. alsa-lib's own
// error lines (which it prints to stderr unless given a handler) come
// through here as well.
//
// Thread-safe: LibVLC calls from any of its threads.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orvel::player {

class LibVlcLogFilter {
 public:
  using Clock = std::chrono::steady_clock;

  // The line to write for a message of LibVLC's `level` (its LIBVLC_*
  // value) and text, or nothing.
  std::optional<std::string> admit(int level, std::string_view text, Clock::time_point now = Clock::now());

  static bool IsSoundDeviceFailure(std::string_view text);

 private:
  std::atomic<bool> soundDeviceSaid_{false};
  struct Seen {
    Clock::time_point written;
    uint64_t heldBack = 0;
  };
  std::mutex mutex_;
  std::unordered_map<std::string, Seen> seen_;
};

}  // namespace orvel::player
