/*
 * Decides which messages become log lines, in three steps: low levels and empty texts are dropped,
 * sound device failures pass once per filter, and the rest are held to one line a period for each
 * distinct text.
 */
#include "libvlc_log_filter.h"

#include <vlc/vlc.h>

#include <algorithm>
#include <cctype>

namespace orvel::player {

namespace {

constexpr auto kRepeatPeriod = std::chrono::minutes(1);
// Texts remembered for their repeats; past this many the memory starts over.
constexpr size_t kMaxRemembered = 256;

bool ContainsNoCase(std::string_view text, std::string_view mark) {
  return std::search(text.begin(), text.end(), mark.begin(), mark.end(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         }) != text.end();
}

}  // namespace

bool LibVlcLogFilter::IsSoundDeviceFailure(std::string_view text) {
  for (std::string_view mark : {"ALSA", "audio output", "audio device", "PulseAudio"}) {
    if (ContainsNoCase(text, mark)) return true;
  }
  return false;
}

std::optional<std::string> LibVlcLogFilter::admit(int level, std::string_view text, Clock::time_point now) {
  if (level < LIBVLC_WARNING || text.empty()) return std::nullopt;
  const std::string line = "[LibVLC] " + std::string(text);
  if (IsSoundDeviceFailure(text)) {
    // The exchange lets just one of several threads through, without the lock.
    if (soundDeviceSaid_.exchange(true)) return std::nullopt;
    return line + " (no sound device: further sound output errors are not logged)";
  }
  std::lock_guard lock(mutex_);
  // Clearing also drops the held-back counts, so a known text is then written at once as new.
  if (seen_.size() >= kMaxRemembered) seen_.clear();
  auto [it, fresh] = seen_.try_emplace(line, Seen{now, 0});
  if (fresh) return line;
  // Measured from the last written line, not the last repeat, so a steady flood still gets through
  // once a minute.
  if (now - it->second.written < kRepeatPeriod) {
    ++it->second.heldBack;
    return std::nullopt;
  }
  const uint64_t heldBack = it->second.heldBack;
  it->second = Seen{now, 0};
  if (heldBack == 0) return line;
  return line + " (repeated " + std::to_string(heldBack) + " times)";
}

}  // namespace orvel::player
