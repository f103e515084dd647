/*
 * Passes each operation on to the window's channel client, which does the work and supplies the
 * futures. Two values are checked on the way: the seek target and the volume.
 */
#include "webconsole/control_player.h"

#include <algorithm>

#include "services/native_app_communication.h"

namespace app {

void HostControlPlayer::play() { host_.play(); }
void HostControlPlayer::pause() { host_.pause(); }
void HostControlPlayer::stop() { host_.stop(); }
void HostControlPlayer::playPause() { host_.playPause(); }
void HostControlPlayer::seekTo(int64_t ms) {
  // A negative target is dropped, not moved to the start; 0 is still sent.
  if (ms >= 0) host_.seekTo(ms);
}
toolkit::Future<int64_t> HostControlPlayer::getPosition() { return host_.getPosition(); }
toolkit::Future<int64_t> HostControlPlayer::getDuration() { return host_.getDuration(); }
toolkit::Future<bool> HostControlPlayer::isPlaying() { return host_.isPlaying(); }
bool HostControlPlayer::isCurrentlyPlaying() const { return host_.isCurrentlyPlaying(); }
// Read from the notifier's current value, so the answer comes at once, without a future.
bool HostControlPlayer::isStopped() const { return host_.isStoppedNotifier.value(); }
double HostControlPlayer::positionFraction() const { return host_.playbackProgressNotifier.value(); }
toolkit::Future<double> HostControlPlayer::getVolume() { return host_.getVolume(); }
// Levels outside 0 to 1 are brought to the nearer end: 1.2 is sent as 1.0.
void HostControlPlayer::setVolume(double level) { host_.setVolume(std::clamp(level, 0.0, 1.0)); }
toolkit::Future<toolkit::Done> HostControlPlayer::setMedia(const QString& url) { return host_.setMedia(url); }

}  // namespace app
