#include "libvlc_log_filter.h"

#include <vlc/vlc.h>

#include "frame/repeat_limiter.h"

namespace orvel::player {

LibVlcLogFilter::LibVlcLogFilter() : repeats_(std::make_unique<catalog::log::RepeatLimiter>(std::chrono::minutes(1))) {}
LibVlcLogFilter::~LibVlcLogFilter() = default;

bool LibVlcLogFilter::IsSoundDeviceFailure(std::string_view text) {
  for (std::string_view mark : {"ALSA", "audio output", "audio device", "PulseAudio server connection"}) {
    if (text.find(mark) != std::string_view::npos) return true;
  }
  return false;
}

std::optional<std::string> LibVlcLogFilter::admit(int level, std::string_view text, Clock::time_point now) {
  if (level < LIBVLC_WARNING || text.empty()) return std::nullopt;
  const std::string line = "[LibVLC] " + std::string(text);
  if (IsSoundDeviceFailure(text)) {
    if (soundDeviceSaid_.exchange(true)) return std::nullopt;
    return line + " (no sound device: further sound output errors are not logged)";
  }
  const std::optional<uint64_t> heldBack = repeats_->admit(line, now);
  if (!heldBack) return std::nullopt;
  if (*heldBack == 0) return line;
  return line + " (repeated " + std::to_string(*heldBack) + " times)";
}

}  // namespace orvel::player
