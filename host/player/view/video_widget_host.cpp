#include "video_widget_host.h"

#include <QPainter>

namespace orvel::player {

// The VideoSurface face of one VideoSurfaceWidget.
class VideoWidgetHost::Surface : public VideoSurface {
 public:
  explicit Surface(VideoWidgetHost* host)
      : frames_(std::make_shared<VideoFrameBuffer>()), widget_(new VideoSurfaceWidget(frames_, host)) {}
  ~Surface() override { delete widget_; }
  void setGeometry(const QRect& rect) override { widget_->setGeometry(rect); }
  QRect geometry() const override { return widget_->geometry(); }
  void raise() override { widget_->raise(); }
  void lower() override { widget_->lower(); }
  void setVideoScale(float factor) override { widget_->setVideoScale(factor); }
  std::shared_ptr<VideoFrameBuffer> frameBuffer() const override { return frames_; }
  VideoSurfaceWidget* widget() const { return widget_; }

 private:
  std::shared_ptr<VideoFrameBuffer> frames_;
  VideoSurfaceWidget* widget_;
};

VideoWidgetHost::VideoWidgetHost(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
  setAutoFillBackground(true);
}

VideoWidgetHost::~VideoWidgetHost() = default;

VideoSurface* VideoWidgetHost::CreateSurface(const QRect& rect) {
  auto surface = std::make_unique<Surface>(this);
  surface->setGeometry(rect);
  surface->widget()->show();
  VideoSurface* handle = surface.get();
  surfaces_[handle] = std::move(surface);
  return handle;
}

void VideoWidgetHost::DestroySurface(VideoSurface* surface) { surfaces_.erase(surface); }

bool VideoWidgetHost::HasSurface(const VideoSurface* surface) const {
  return surfaces_.count(surface) != 0;
}

QWidget* VideoWidgetHost::WidgetOf(const VideoSurface* surface) const {
  auto found = surfaces_.find(surface);
  return found == surfaces_.end() ? nullptr : found->second->widget();
}

VideoSurfaceWidget::VideoSurfaceWidget(std::shared_ptr<VideoFrameBuffer> frames, QWidget* parent)
    : QWidget(parent), frames_(std::move(frames)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Emitted on LibVLC's thread; queued, so the repaint happens here.
  connect(frames_.get(), &VideoFrameBuffer::frameReady, this, qOverload<>(&QWidget::update),
          Qt::QueuedConnection);
}

void VideoSurfaceWidget::setVideoScale(float factor) {
  scale_ = factor;
  update();
}

QRect VideoSurfaceWidget::PictureRect(QSize frame) const {
  if (frame.isEmpty()) return {};
  QSize target = scale_ > 0 ? QSize(qRound(frame.width() * scale_), qRound(frame.height() * scale_))
                            : frame.scaled(size(), Qt::KeepAspectRatio);
  target = target.boundedTo(size());
  QRect picture(QPoint(0, 0), target);
  picture.moveCenter(rect().center());
  return picture;
}

void VideoSurfaceWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  QImage frame = frames_->LatestFrame();
  if (frame.isNull()) return;
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(PictureRect(frame.size()), frame);
}

}  // namespace orvel::player
