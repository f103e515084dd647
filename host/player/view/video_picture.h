#pragma once
// What the video layer asks of each of its surface widgets, whichever way it
// paints: its widget, the scale the player sets and where the picture goes.
#include <QRect>
#include <QWidget>

namespace orvel::player {

class VideoPicture {
 public:
  virtual ~VideoPicture() = default;
  virtual QWidget* widget() = 0;
  virtual void setVideoScale(float factor) = 0;
  // The rectangle the picture takes inside the widget for a frame of `frame`.
  virtual QRect PictureRect(QSize frame) const = 0;
};

}  // namespace orvel::player
