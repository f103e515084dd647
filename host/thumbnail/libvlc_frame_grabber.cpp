#include "thumbnail/libvlc_frame_grabber.h"

#include <dlfcn.h>

#include <QLoggingCategory>
#include <algorithm>
#include <cstdio>

Q_LOGGING_CATEGORY(lcGrabber, "orvel.thumbnail", QtWarningMsg)

namespace orvel::vod_thumbnail {

// The few LibVLC 3 entry points the grabber needs, resolved by name.
struct LibVlcFunctions {
  using LockCb = void* (*)(void*, void**);
  using UnlockCb = void (*)(void*, void*, void* const*);
  using DisplayCb = void (*)(void*, void*);

  void* library = nullptr;
  void* (*libvlc_new)(int, const char* const*) = nullptr;
  void (*libvlc_release)(void*) = nullptr;
  void* (*libvlc_media_new_location)(void*, const char*) = nullptr;
  void (*libvlc_media_add_option)(void*, const char*) = nullptr;
  void (*libvlc_media_release)(void*) = nullptr;
  void* (*libvlc_media_player_new_from_media)(void*) = nullptr;
  void (*libvlc_media_player_release)(void*) = nullptr;
  int (*libvlc_media_player_play)(void*) = nullptr;
  void (*libvlc_media_player_stop)(void*) = nullptr;
  int (*libvlc_media_player_get_state)(void*) = nullptr;
  void (*libvlc_video_set_callbacks)(void*, LockCb, UnlockCb, DisplayCb, void*) = nullptr;
  void (*libvlc_video_set_format)(void*, const char*, unsigned, unsigned, unsigned) = nullptr;

  ~LibVlcFunctions() {
    if (library) dlclose(library);
  }

  static std::shared_ptr<const LibVlcFunctions> Load() {
    auto table = std::make_shared<LibVlcFunctions>();
    table->library = dlopen("libvlc.so.5", RTLD_NOW | RTLD_LOCAL);
    if (!table->library) {
      qCWarning(lcGrabber) << "libvlc.so.5 not loaded:" << dlerror();
      return nullptr;
    }
    bool complete = true;
    auto resolve = [&](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(table->library, name));
      if (!slot) {
        qCWarning(lcGrabber) << "LibVLC function missing:" << name;
        complete = false;
      }
    };
    resolve(table->libvlc_new, "libvlc_new");
    resolve(table->libvlc_release, "libvlc_release");
    resolve(table->libvlc_media_new_location, "libvlc_media_new_location");
    resolve(table->libvlc_media_add_option, "libvlc_media_add_option");
    resolve(table->libvlc_media_release, "libvlc_media_release");
    resolve(table->libvlc_media_player_new_from_media, "libvlc_media_player_new_from_media");
    resolve(table->libvlc_media_player_release, "libvlc_media_player_release");
    resolve(table->libvlc_media_player_play, "libvlc_media_player_play");
    resolve(table->libvlc_media_player_stop, "libvlc_media_player_stop");
    resolve(table->libvlc_media_player_get_state, "libvlc_media_player_get_state");
    resolve(table->libvlc_video_set_callbacks, "libvlc_video_set_callbacks");
    resolve(table->libvlc_video_set_format, "libvlc_video_set_format");
    return complete ? table : nullptr;
  }
};

namespace {

// libvlc_state_t values that end a playback for good.
constexpr int kStateEnded = 6, kStateError = 7;

}  // namespace

LibVlcFrameGrabber::LibVlcFrameGrabber() = default;

LibVlcFrameGrabber::~LibVlcFrameGrabber() { Close(); }

bool LibVlcFrameGrabber::Open() {
  if (instance_) return true;
  if (!vlc_) vlc_ = LibVlcFunctions::Load();
  if (!vlc_) return false;
  const char* const arguments[] = {"--no-audio", "--network-caching=1000", "--no-video-title-show", "--verbose=0"};
  instance_ = vlc_->libvlc_new(4, arguments);
  return instance_ != nullptr;
}

void LibVlcFrameGrabber::Close() {
  if (instance_) vlc_->libvlc_release(instance_);
  instance_ = nullptr;
}

void LibVlcFrameGrabber::Cancel() {
  cancelled_ = true;
  std::lock_guard lock(mutex_);
  changed_.notify_all();
}

void* LibVlcFrameGrabber::Lock(void* opaque, void** planes) {
  auto* self = static_cast<LibVlcFrameGrabber*>(opaque);
  planes[0] = self->buffer_.data();
  return nullptr;
}

void LibVlcFrameGrabber::Unlock(void*, void*, void* const*) {}

void LibVlcFrameGrabber::Display(void* opaque, void*) {
  auto* self = static_cast<LibVlcFrameGrabber*>(opaque);
  std::lock_guard lock(self->mutex_);
  if (self->haveFrame_) return;
  QImage view(reinterpret_cast<const uchar*>(self->buffer_.data()), self->width_, self->height_,
              self->width_ * 4, QImage::Format_RGB32);
  self->captured_ = view.copy();
  self->haveFrame_ = true;
  self->changed_.notify_all();
}

GrabResult LibVlcFrameGrabber::Grab(const GrabRequest& request) {
  GrabResult result;
  if (!instance_ || cancelled_) return result;
  void* media = vlc_->libvlc_media_new_location(instance_, request.url.c_str());
  if (!media) {
    result.status = GrabResult::Status::noMedia;
    return result;
  }
  // Starting at the time, rather than seeking once playing, means no picture
  // from before it is ever displayed.
  char startOption[64];
  std::snprintf(startOption, sizeof startOption, ":start-time=%.3f", static_cast<double>(request.timeMs) / 1000.0);
  vlc_->libvlc_media_add_option(media, startOption);
  vlc_->libvlc_media_add_option(media, ":no-audio");
  void* player = vlc_->libvlc_media_player_new_from_media(media);
  vlc_->libvlc_media_release(media);
  if (!player) {
    result.status = GrabResult::Status::noMedia;
    return result;
  }
  {
    std::lock_guard lock(mutex_);
    width_ = std::clamp(request.width, 16, 3840);
    height_ = std::clamp(request.height, 16, 2160);
    buffer_.assign(static_cast<size_t>(width_) * height_, 0);
    haveFrame_ = false;
    captured_ = QImage();
  }
  vlc_->libvlc_video_set_callbacks(player, &Lock, &Unlock, &Display, this);
  vlc_->libvlc_video_set_format(player, "RV32", width_, height_, width_ * 4);
  if (vlc_->libvlc_media_player_play(player) == 0) {
    auto deadline = std::chrono::steady_clock::now() + request.timeout;
    std::unique_lock lock(mutex_);
    while (!haveFrame_ && !cancelled_ && std::chrono::steady_clock::now() < deadline) {
      // Woken by a picture or a cancel; the state of the player is polled.
      changed_.wait_for(lock, std::chrono::milliseconds(50));
      lock.unlock();
      int state = vlc_->libvlc_media_player_get_state(player);
      lock.lock();
      if ((state == kStateEnded || state == kStateError) && !haveFrame_) break;
    }
    if (haveFrame_) {
      result.status = GrabResult::Status::ok;
      result.image = captured_;
    }
  }
  // Stop waits for the video thread, so no callback runs after this.
  vlc_->libvlc_media_player_stop(player);
  vlc_->libvlc_media_player_release(player);
  return result;
}

}  // namespace orvel::vod_thumbnail
