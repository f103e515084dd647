#pragma once
// The video layer of a window: a widget that is the player's VideoHost. Each
// surface the player asks for is a child widget that paints the latest frame
// of its frame buffer (black where there is no picture), fitted into its
// rectangle, or scaled by the factor the player sets. Put the host under the
// window's UI layer; the player places and stacks the surfaces inside it.
//
// GUI thread only. The host owns its surface widgets (Qt parent/child); the
// player destroys the ones it made through DestroySurface. Frames arrive on
// LibVLC's thread and only schedule a repaint here.
#include <QWidget>

#include <map>
#include <memory>

#include "video_host.h"

namespace orvel::player {

class VideoSurfaceWidget;

class VideoWidgetHost : public QWidget, public VideoHost {
  Q_OBJECT
 public:
  explicit VideoWidgetHost(QWidget* parent = nullptr);
  ~VideoWidgetHost() override;

  QSize clientSize() const override { return size(); }
  VideoSurface* CreateSurface(const QRect& rect) override;
  void DestroySurface(VideoSurface* surface) override;
  bool HasSurface(const VideoSurface* surface) const override;

  // The widget that paints `surface` (null when it is not one of ours).
  QWidget* WidgetOf(const VideoSurface* surface) const;

 private:
  class Surface;
  std::map<const VideoSurface*, std::unique_ptr<Surface>> surfaces_;
};

// Paints one frame buffer; public so the window can style or inspect it.
class VideoSurfaceWidget : public QWidget {
  Q_OBJECT
 public:
  VideoSurfaceWidget(std::shared_ptr<VideoFrameBuffer> frames, QWidget* parent);
  void setVideoScale(float factor);
  // The rectangle the picture takes inside the widget for a frame of `frame`.
  QRect PictureRect(QSize frame) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::shared_ptr<VideoFrameBuffer> frames_;
  float scale_ = 0.f;
};

}  // namespace orvel::player
