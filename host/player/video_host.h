#pragma once
// What the player needs of the window it shows video in: the size of the area
// it may draw in and rectangles ("surfaces") that paint one player's frames
// each. The window shell implements these with widgets stacked under its UI
// layer; MemoryVideoHost implements them without any display.
//
// Contract:
//   - All calls run on the GUI thread.
//   - The host owns its surfaces; a surface lives from CreateSurface until
//     DestroySurface. The player destroys every surface it created and never
//     keeps one past its own teardown.
//   - A surface paints the latest frame of its frame buffer inside its
//     geometry, scaled by `videoScale` (0 = fit the rectangle keeping the
//     aspect ratio).
//   - A surface's message stands over it until the next picture arrives.
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>

#include "video_frame_buffer.h"

namespace orvel::player {

class VideoSurface {
 public:
  virtual ~VideoSurface() = default;
  virtual void setGeometry(const QRect& rect) = 0;
  virtual QRect geometry() const = 0;
  virtual void raise() = 0;  // above the other video surfaces, below the UI
  virtual void lower() = 0;  // below every other surface
  virtual void setVideoScale(float factor) = 0;
  virtual std::shared_ptr<VideoFrameBuffer> frameBuffer() const = 0;
  // A line over the surface where a picture never came (empty: none); the
  // next picture of its frame buffer takes it away.
  virtual void showMessage(const QString& text) = 0;
  virtual QString message() const = 0;
};

class VideoHost {
 public:
  virtual ~VideoHost() = default;
  // The area the surfaces are laid out in: the single picture's default
  // rectangle and the multiview grid (in a window, its video area).
  virtual QSize clientSize() const = 0;
  // A new, visible surface; null when the window cannot make one.
  virtual VideoSurface* CreateSurface(const QRect& rect) = 0;
  virtual void DestroySurface(VideoSurface* surface) = 0;
  // Whether `surface` is still alive (the window may have gone first).
  virtual bool HasSurface(const VideoSurface* surface) const = 0;
};

}  // namespace orvel::player
