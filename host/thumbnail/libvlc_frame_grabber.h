#pragma once
// A FrameGrabber over LibVLC (libvlc.so.5, loaded at run time): a player of
// its own without audio whose video goes to memory as 32-bit RGB at the
// requested size. The media starts at the requested time, so the first
// picture it displays is the one at that time. See FrameGrabber for the
// thread rules.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "thumbnail/frame_grabber.h"

namespace orvel::vod_thumbnail {

struct LibVlcFunctions;

class LibVlcFrameGrabber : public FrameGrabber {
 public:
  LibVlcFrameGrabber();
  ~LibVlcFrameGrabber() override;

  bool Open() override;
  void Close() override;
  bool IsOpen() const override { return instance_ != nullptr; }
  GrabResult Grab(const GrabRequest& request) override;
  void Cancel() override;

 private:
  static void* Lock(void* opaque, void** planes);
  static void Unlock(void* opaque, void* picture, void* const* planes);
  static void Display(void* opaque, void* picture);

  std::shared_ptr<const LibVlcFunctions> vlc_;
  void* instance_ = nullptr;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<uint32_t> buffer_;  // written by the video thread between Lock and Unlock
  int width_ = 0, height_ = 0;
  QImage captured_;
  bool haveFrame_ = false;
  std::atomic<bool> cancelled_{false};
};

}  // namespace orvel::vod_thumbnail
