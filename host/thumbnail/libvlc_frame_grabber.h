#pragma once
// A FrameGrabber over the host's LibVLC table: an instance and a player of
// its own, without audio, whose pictures arrive in a VideoFrameBuffer. The
// media starts at the requested time, so the first picture it displays is the
// one at that time; it is scaled to the requested size. Construct on the GUI
// thread (it reads the process-wide function table there); see FrameGrabber
// for the other thread rules.

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "libvlc_functions.h"
#include "thumbnail/frame_grabber.h"

namespace orvel::vod_thumbnail {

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
  player::LibVlcFunctions vlc_;
  libvlc_instance_t* instance_ = nullptr;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool frameArrived_ = false;
  std::atomic<bool> cancelled_{false};
};

}  // namespace orvel::vod_thumbnail
