#pragma once
// A video surface without OpenGL: the frame buffer keeps each picture already
// converted and scaled to where it goes in this widget (libswscale, on
// LibVLC's thread), so painting is one blit; black around the picture and
// before the first one. Until a picture of a new size arrives (a resize while
// paused) the last one is stretched; with no scaled copy at all it is
// converted here.
//
// GUI thread only; frames arrive on LibVLC's thread and only schedule a repaint.
#include <QWidget>

#include <memory>

#include "video_frame_buffer.h"
#include "video_picture.h"

namespace orvel::player {

class ScaledVideoWidget : public QWidget, public VideoPicture {
  Q_OBJECT
 public:
  ScaledVideoWidget(std::shared_ptr<VideoFrameBuffer> frames, QWidget* parent);

  QWidget* widget() override { return this; }
  void setVideoScale(float factor) override;
  QRect PictureRect(QSize frame) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::shared_ptr<VideoFrameBuffer> frames_;
  float scale_ = 0.f;
};

}  // namespace orvel::player
