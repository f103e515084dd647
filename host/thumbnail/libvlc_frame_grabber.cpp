/*
 * Takes one still picture from a video by playing it from the wanted time in a player made for
 * that grab alone. Open() creates the LibVLC instance Grab() needs and Close() releases it, so
 * neither may overlap a running grab. Pictures are reported through frameArrived_ under mutex_,
 * while Grab() sleeps on changed_ until a picture, a cancel, the stream's end or the deadline.
 * Nothing here resets cancelled_, so a cancelled grabber stays unusable.
 */
#include "thumbnail/libvlc_frame_grabber.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "libvlc_log.h"
#include "video_frame_buffer.h"

namespace orvel::vod_thumbnail {
namespace {

// The table's entries can be null, so those this file calls directly are tested once here and used
// unchecked afterwards.
bool complete(const player::LibVlcFunctions& f) {
  return f.loaded && f.legacyMediaCreation && f.libvlc_new && f.libvlc_release && f.libvlc_media_new_location &&
         f.libvlc_media_add_option && f.libvlc_media_release && f.libvlc_media_player_new &&
         f.libvlc_media_player_set_media && f.libvlc_media_player_release && f.libvlc_media_player_play &&
         f.libvlc_media_player_stop && f.libvlc_media_player_get_state && f.libvlc_video_set_callbacks &&
         f.libvlc_video_set_format_callbacks;
}

}  // namespace

LibVlcFrameGrabber::LibVlcFrameGrabber() : vlc_(player::GetLibVlcFunctions()) {}

LibVlcFrameGrabber::~LibVlcFrameGrabber() { Close(); }

bool LibVlcFrameGrabber::Open() {
  if (instance_) return true;
  if (!complete(vlc_)) return false;
  const char* const arguments[] = {"--no-audio", "--network-caching=1000", "--no-video-title-show", "--verbose=0"};
  // The 4 is the length of arguments and must change with it.
  instance_ = vlc_.libvlc_new(4, arguments);
  player::RouteLibVlcLog(vlc_, instance_);
  return instance_ != nullptr;
}

void LibVlcFrameGrabber::Close() {
  if (instance_) vlc_.libvlc_release(instance_);
  instance_ = nullptr;
}

void LibVlcFrameGrabber::Cancel() {
  // The flag is set before the mutex is taken: a grab about to wait either sees it or is already
  // waiting when the notify comes.
  cancelled_ = true;
  std::lock_guard lock(mutex_);
  changed_.notify_all();
}

GrabResult LibVlcFrameGrabber::Grab(const GrabRequest& request) {
  GrabResult result;
  if (!instance_ || cancelled_) return result;
  libvlc_media_t* media = vlc_.libvlc_media_new_location(instance_, request.url.c_str());
  if (!media) {
    result.status = GrabResult::Status::noMedia;
    return result;
  }
  // Starting at the time, rather than seeking once playing, means no picture
  // from before it is ever displayed.
  char startOption[64];
  // The option takes seconds: timeMs 12345 gives ":start-time=12.345".
  std::snprintf(startOption, sizeof startOption, ":start-time=%.3f", static_cast<double>(request.timeMs) / 1000.0);
  vlc_.libvlc_media_add_option(media, startOption);
  libvlc_media_player_t* player = vlc_.libvlc_media_player_new(instance_);
  if (!player) {
    vlc_.libvlc_media_release(media);
    result.status = GrabResult::Status::noMedia;
    return result;
  }
  vlc_.libvlc_media_player_set_media(player, media);
  // The player keeps its own reference to the media, so ours can go now.
  vlc_.libvlc_media_release(media);

  // Outlives the player's playback: the player is stopped before it goes.
  auto frames = std::make_unique<player::VideoFrameBuffer>();
  {
    std::lock_guard lock(mutex_);
    frameArrived_ = false;
  }
  // A direct connection runs this on the emitting thread; a queued one would need the event loop
  // of this thread, which is blocked below.
  QObject::connect(
      frames.get(), &player::VideoFrameBuffer::frameReady, frames.get(),
      [this] {
        std::lock_guard lock(mutex_);
        frameArrived_ = true;
        changed_.notify_all();
      },
      Qt::DirectConnection);
  if (frames->AttachTo(vlc_, player) && vlc_.libvlc_media_player_play(player) == 0) {
    auto deadline = std::chrono::steady_clock::now() + request.timeout;
    std::unique_lock lock(mutex_);
    while (!frameArrived_ && !cancelled_ && std::chrono::steady_clock::now() < deadline) {
      // Woken by a picture or a cancel; the player's state is polled for its end.
      changed_.wait_for(lock, std::chrono::milliseconds(50));
      // Unlocked during the query so that a picture can be reported meanwhile.
      lock.unlock();
      libvlc_state_t state = vlc_.libvlc_media_player_get_state(player);
      lock.lock();
      if ((state == libvlc_Ended || state == libvlc_Error) && !frameArrived_) break;
    }
  }
  // Stop waits for the video thread, so no callback runs after this.
  vlc_.libvlc_media_player_stop(player);
  vlc_.libvlc_media_player_release(player);
  // The picture decides the result, not the reason the wait ended, so one that came just after the
  // deadline still counts.
  QImage frame = frames->LatestFrame();
  if (!frame.isNull()) {
    result.status = GrabResult::Status::ok;
    // A request for 8x5000 gives 16x2160.
    QSize size(std::clamp(request.width, 16, 3840), std::clamp(request.height, 16, 2160));
    result.image = frame.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  return result;
}

}  // namespace orvel::vod_thumbnail
