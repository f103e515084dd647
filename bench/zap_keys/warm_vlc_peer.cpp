// The zap's warm peer: one LibVLC instance and player, made once, with the
// program's own instance and media options and video to memory as the
// program draws it. Each line on stdin is a URL to switch to (stop, new
// media, play, as the program's player does); each switch answers on stdout
// "frame <ms>" (the line read to the first picture handed over for display)
// or "failed <reason>" after 20 s.
#include <vlc/vlc.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Picture {
  std::mutex mutex;
  std::condition_variable shown;
  bool frame = false;
  bool error = false;
  std::vector<unsigned char> pixels;
};

void* Lock(void* opaque, void** planes) {
  auto* picture = static_cast<Picture*>(opaque);
  planes[0] = picture->pixels.data();
  return nullptr;
}

void Unlock(void*, void*, void* const*) {}

void Display(void* opaque, void*) {
  auto* picture = static_cast<Picture*>(opaque);
  std::lock_guard lock(picture->mutex);
  picture->frame = true;
  picture->shown.notify_all();
}

unsigned Format(void** opaque, char* chroma, unsigned* width, unsigned* height, unsigned* pitches,
                unsigned* lines) {
  auto* picture = static_cast<Picture*>(*opaque);
  std::memcpy(chroma, "RV32", 4);
  if (*width == 0 || *height == 0) return 0;
  pitches[0] = *width * 4;
  lines[0] = *height;
  picture->pixels.assign(size_t{*width} * *height * 4, 0);
  return 1;
}

void OnError(const libvlc_event_t*, void* opaque) {
  auto* picture = static_cast<Picture*>(opaque);
  std::lock_guard lock(picture->mutex);
  picture->error = true;
  picture->shown.notify_all();
}

}  // namespace

int main(int argc, char** argv) {
  const int cacheMs = argc > 1 ? std::atoi(argv[1]) : 5000;
  const char* args[] = {"--intf=dummy", "--no-video-title-show", "--http-reconnect", "--no-xlib"};
  libvlc_instance_t* instance = libvlc_new(4, args);
  if (!instance) {
    std::printf("failed no LibVLC instance\n");
    return 1;
  }
  libvlc_media_player_t* player = libvlc_media_player_new(instance);
  Picture picture;
  libvlc_video_set_callbacks(player, &Lock, &Unlock, &Display, &picture);
  libvlc_video_set_format_callbacks(player, &Format, nullptr);
  libvlc_event_attach(libvlc_media_player_event_manager(player), libvlc_MediaPlayerEncounteredError, &OnError,
                      &picture);
  std::printf("ready\n");
  std::fflush(stdout);
  const std::string cache = ":network-caching=" + std::to_string(cacheMs);
  for (std::string url; std::getline(std::cin, url);) {
    if (url.empty()) continue;
    const auto start = Clock::now();
    libvlc_media_player_stop(player);
    {
      std::lock_guard lock(picture.mutex);
      picture.frame = false;
      picture.error = false;
    }
    libvlc_media_t* media = libvlc_media_new_location(instance, url.c_str());
    libvlc_media_add_option(media, ":no-video-title-show");
    libvlc_media_add_option(media, cache.c_str());
    libvlc_media_player_set_media(player, media);
    libvlc_media_release(media);
    libvlc_media_player_play(player);
    std::unique_lock lock(picture.mutex);
    const bool ended = picture.shown.wait_for(lock, std::chrono::seconds(20),
                                              [&picture] { return picture.frame || picture.error; });
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (picture.frame) std::printf("frame %.1f\n", ms);
    else std::printf("failed %s\n", !ended ? "no picture in 20 s" : "LibVLC reported an error");
    std::fflush(stdout);
  }
  libvlc_media_player_stop(player);
  libvlc_media_player_release(player);
  libvlc_release(instance);
  return 0;
}
