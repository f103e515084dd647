/*
 * Plays one media file at a time through plain LibVLC and reports how long the first picture took
 * to reach memory. The constructor sets up one player whose video callbacks write into a fixed
 * buffer, and each timing call reuses that player. LibVLC runs the callbacks on its own threads,
 * so the first-frame flag and its time pass to the waiting caller under a mutex and a condition
 * variable.
 */
#include "minimal_libvlc_floor.h"

#include <vlc/vlc.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace bench {

struct MinimalLibVlcFloor::State {
  libvlc_instance_t* instance = nullptr;
  libvlc_media_player_t* player = nullptr;
  std::vector<unsigned char> pixels;
  std::mutex mutex;
  std::condition_variable shown;
  bool frame = false;
  std::chrono::steady_clock::time_point firstFrameAt;
};

using State = MinimalLibVlcFloor::State;

MinimalLibVlcFloor::MinimalLibVlcFloor(const std::vector<std::string>& instanceArgs)
    : state_(new State) {
  std::vector<const char*> argv;
  for (const auto& a : instanceArgs) argv.push_back(a.c_str());
  state_->instance = libvlc_new(static_cast<int>(argv.size()), argv.data());
  state_->player = libvlc_media_player_new(state_->instance);
  // Room for 4096 x 4096 pixels of 4 bytes, 64 MiB, allocated once so that no run pays for it. The
  // format callback returns 0 for anything larger, which refuses the video instead of overrunning
  // the buffer.
  state_->pixels.resize(4096 * 4096 * 4);
  libvlc_video_set_callbacks(
      state_->player,
      [](void* opaque, void** planes) -> void* {
        planes[0] = static_cast<State*>(opaque)->pixels.data();
        return nullptr;
      },
      nullptr,
      [](void* opaque, void*) {
        auto* s = static_cast<State*>(opaque);
        std::lock_guard lock(s->mutex);
        if (!s->frame) {
          s->frame = true;
          s->firstFrameAt = std::chrono::steady_clock::now();
          s->shown.notify_all();
        }
      },
      state_);
  libvlc_video_set_format_callbacks(
      state_->player,
      [](void**, char* chroma, unsigned* width, unsigned* height, unsigned* pitches,
         unsigned* lines) -> unsigned {
        std::memcpy(chroma, "RV32", 4);
        // A 1280 x 720 picture gives a pitch of 5120 bytes and 720 lines.
        pitches[0] = *width * 4;
        lines[0] = *height;
        return *width <= 4096 && *height <= 4096 ? 1 : 0;
      },
      nullptr);
}

MinimalLibVlcFloor::~MinimalLibVlcFloor() {
  // The player goes first: its callbacks use the state and it belongs to the instance.
  libvlc_media_player_release(state_->player);
  libvlc_release(state_->instance);
  delete state_;
}

double MinimalLibVlcFloor::TimeToFirstFrameMs(const std::string& path,
                                              const std::vector<std::string>& mediaOptions) {
  // Stopping before the flag is cleared keeps a late picture of the previous file from counting as
  // this one's. It is done without the mutex, which the display callback needs to finish.
  libvlc_media_player_stop(state_->player);
  {
    std::lock_guard lock(state_->mutex);
    state_->frame = false;
  }
  auto start = std::chrono::steady_clock::now();
  libvlc_media_t* media = libvlc_media_new_path(state_->instance, path.c_str());
  for (const auto& option : mediaOptions) libvlc_media_add_option(media, option.c_str());
  libvlc_media_player_set_media(state_->player, media);
  libvlc_media_player_play(state_->player);
  std::unique_lock lock(state_->mutex);
  // The predicate also covers a picture shown before this wait began.
  bool shown = state_->shown.wait_for(lock, std::chrono::seconds(20), [&] { return state_->frame; });
  auto at = state_->firstFrameAt;
  lock.unlock();
  libvlc_media_release(media);
  if (!shown) return -1;
  return std::chrono::duration<double, std::milli>(at - start).count();
}

}  // namespace bench
