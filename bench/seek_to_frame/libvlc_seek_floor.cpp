/*
 * Times how long libVLC takes from a seek request to handing over a picture near the target, with
 * the video drawn into memory instead of a window. The constructor starts playback and waits for a
 * first frame; each SeekMs() then arms a target and polls until the display callback, which libVLC
 * runs on its own thread, has stamped the time. The two sides meet only in the atomics of State,
 * which hold one seek at a time.
 */
#include "libvlc_seek_floor.h"

#include <vlc/vlc.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace bench {

using Clock = std::chrono::steady_clock;

struct LibVlcSeekFloor::State {
  libvlc_instance_t* vlc = nullptr;
  libvlc_media_player_t* player = nullptr;
  // One 32-bit pixel each, matching the RV32 format and the 1280 * 4 byte pitch set in the
  // constructor.
  std::vector<uint32_t> pixels = std::vector<uint32_t>(1280 * 720);
  // -1 means no seek is being timed.
  std::atomic<long long> target{-1};
  // Clock ticks of the first matching frame; 0 means none yet.
  std::atomic<int64_t> shownAtNs{0};
  std::atomic<int> frames{0};
};

namespace {
void* Lock(void* opaque, void** planes) {
  *planes = static_cast<LibVlcSeekFloor::State*>(opaque)->pixels.data();
  return nullptr;
}
void Unlock(void*, void*, void* const*) {}
void Display(void* opaque, void*) {
  auto* s = static_cast<LibVlcSeekFloor::State*>(opaque);
  s->frames++;
  const long long target = s->target.load();
  // Only the first match counts; later frames leave the stamp alone.
  if (target < 0 || s->shownAtNs.load() != 0) return;
  const long long now = libvlc_media_player_get_time(s->player);
  // A target of 10000 ms accepts 9500 to 12000.
  if (now >= target - 500 && now <= target + 2000) s->shownAtNs = Clock::now().time_since_epoch().count();
}
}  // namespace

LibVlcSeekFloor::LibVlcSeekFloor(const std::vector<std::string>& instanceArgs, const std::string& path,
                                 const std::vector<std::string>& mediaOptions)
    : state_(new State) {
  std::vector<const char*> argv;
  for (const auto& a : instanceArgs) argv.push_back(a.c_str());
  state_->vlc = libvlc_new(static_cast<int>(argv.size()), argv.data());
  if (!state_->vlc) return;
  state_->player = libvlc_media_player_new(state_->vlc);
  libvlc_video_set_callbacks(state_->player, Lock, Unlock, Display, state_);
  libvlc_video_set_format(state_->player, "RV32", 1280, 720, 1280 * 4);
  libvlc_media_t* media = libvlc_media_new_path(state_->vlc, path.c_str());
  for (const auto& o : mediaOptions) libvlc_media_add_option(media, o.c_str());
  libvlc_media_player_set_media(state_->player, media);
  // The player keeps its own reference to the media.
  libvlc_media_release(media);
  libvlc_media_player_play(state_->player);
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (state_->frames.load() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  started_ = state_->frames.load() > 0;
}

LibVlcSeekFloor::~LibVlcSeekFloor() {
  // Stopped before State is deleted, because the callbacks use it.
  if (state_->player) {
    libvlc_media_player_stop(state_->player);
    libvlc_media_player_release(state_->player);
  }
  if (state_->vlc) libvlc_release(state_->vlc);
  delete state_;
}

double LibVlcSeekFloor::SeekMs(long long targetMs) {
  // Cleared before the target is armed, or a fresh stamp could be wiped.
  state_->shownAtNs = 0;
  state_->target = targetMs;
  const auto start = Clock::now();
  libvlc_media_player_set_time(state_->player, targetMs);
  const auto deadline = start + std::chrono::seconds(20);
  while (state_->shownAtNs.load() == 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  state_->target = -1;
  // No matching frame within 20 s gives -1.
  if (state_->shownAtNs.load() == 0) return -1;
  return std::chrono::duration<double, std::milli>(Clock::time_point(Clock::duration(state_->shownAtNs.load())) - start)
      .count();
}

}  // namespace bench
