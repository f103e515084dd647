#pragma once
// Grabs one decoded picture of a video at a given time, in memory.
//
// Grab() blocks its caller until the first picture displayed at or after the
// requested time arrives, the stream fails, the time-out passes or Cancel()
// is called; it is meant for a worker thread, never the GUI thread. One grab
// at a time per grabber. Cancel() may be called from any thread and ends the
// running grab and every later one at once: it is for shutting down.

#include <QImage>
#include <chrono>
#include <cstdint>
#include <string>

namespace orvel::vod_thumbnail {

struct GrabRequest {
  std::string url;
  int64_t timeMs = 0;
  int width = 0;   // size of the picture wanted; the video is scaled to it
  int height = 0;
  std::chrono::milliseconds timeout{15000};
};

struct GrabResult {
  enum class Status { ok, noMedia, noFrame };
  Status status = Status::noFrame;
  QImage image;  // set when ok
};

class FrameGrabber {
 public:
  virtual ~FrameGrabber() = default;
  // Makes the playback library ready; false when it cannot be used.
  virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual GrabResult Grab(const GrabRequest& request) = 0;
  virtual void Cancel() = 0;
};

}  // namespace orvel::vod_thumbnail
