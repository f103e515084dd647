#pragma once
// The video layer of a window: a widget that is the player's VideoHost. Each
// surface the player asks for is a child widget that paints the latest frame
// of its frame buffer (black where there is no picture), fitted into its
// rectangle, or scaled by the factor the player sets. Put the host under the
// window's UI layer; the player places and stacks the surfaces inside it.
// How the surfaces paint is chosen once per process (video_output_choice.h).
//
// GUI thread only. The host owns its surface widgets (Qt parent/child); the
// player destroys the ones it made through DestroySurface. Frames arrive on
// LibVLC's thread and only schedule a repaint here.
#include <QWidget>

#include <map>
#include <memory>

#include "video_host.h"
#include "video_output_choice.h"
#include "video_picture.h"

namespace orvel::player {

class VideoWidgetHost : public QWidget, public VideoHost {
  Q_OBJECT
 public:
  explicit VideoWidgetHost(QWidget* parent = nullptr);
  // With a given way of painting, whatever the process chose (tests).
  VideoWidgetHost(VideoOutput output, QWidget* parent);
  ~VideoWidgetHost() override;

  QSize clientSize() const override { return size(); }
  VideoSurface* CreateSurface(const QRect& rect) override;
  void DestroySurface(VideoSurface* surface) override;
  bool HasSurface(const VideoSurface* surface) const override;

  VideoOutput output() const { return output_; }
  // The widget that paints `surface` (null when it is not one of ours).
  QWidget* WidgetOf(const VideoSurface* surface) const;
  VideoPicture* PictureOf(const VideoSurface* surface) const;

  // The object name of every surface widget.
  static constexpr const char* kSurfaceName = "VideoSurface";
  static constexpr const char* kMessageName = "VideoSurfaceMessage";

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  class Surface;
  VideoOutput output_;
  std::map<const VideoSurface*, std::unique_ptr<Surface>> surfaces_;
};

// Paints one frame buffer's RGB pictures, scaled by QPainter on the GUI thread.
class VideoSurfaceWidget : public QWidget, public VideoPicture {
  Q_OBJECT
 public:
  VideoSurfaceWidget(std::shared_ptr<VideoFrameBuffer> frames, QWidget* parent);
  QWidget* widget() override { return this; }
  void setVideoScale(float factor) override;
  QRect PictureRect(QSize frame) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::shared_ptr<VideoFrameBuffer> frames_;
  float scale_ = 0.f;
};

}  // namespace orvel::player
