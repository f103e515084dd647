/*
 * Keeps the surfaces of the video layer and paints the black behind them. CreateSurface joins a
 * frame buffer, a painting widget and a message label in one Surface and stores it under its own
 * address, which is the handle callers pass back. Frames reach the widgets through the shared
 * buffer's signal, queued to the GUI thread. VideoSurfaceWidget, the QPainter way of painting, is
 * implemented here too.
 */
#include "video_widget_host.h"

#include <QLabel>
#include <QPaintEvent>
#include <QPainter>

#include "gl_video_widget.h"
#include "picture_rect.h"
#include "scaled_video_widget.h"

namespace orvel::player {
namespace {

// kPainter leaves the switch and shares the final return, so the function yields a widget for
// every value.
std::unique_ptr<VideoPicture> MakePicture(VideoOutput output, const std::shared_ptr<VideoFrameBuffer>& frames,
                                          QWidget* parent) {
  switch (output) {
    case VideoOutput::kOpenGl:
      return std::make_unique<GlVideoWidget>(frames, parent);
    case VideoOutput::kScaledBlit:
      return std::make_unique<ScaledVideoWidget>(frames, parent);
    case VideoOutput::kPainter:
      break;
  }
  return std::make_unique<VideoSurfaceWidget>(frames, parent);
}

}  // namespace

// The VideoSurface face of one surface widget.
class VideoWidgetHost::Surface : public VideoSurface {
 public:
  // The buffer's pixel format must suit the widget: RGB for kPainter, YUV planes for the other
  // two. Members are built in declaration order, which the list relies on: the picture needs the
  // buffer, the label needs the picture's widget.
  Surface(VideoOutput output, VideoWidgetHost* host)
      : frames_(std::make_shared<VideoFrameBuffer>(output == VideoOutput::kPainter ? FrameChroma::kRv32
                                                                                    : FrameChroma::kI420)),
        picture_(MakePicture(output, frames_, host)),
        message_(new QLabel(picture_->widget())) {
    picture_->widget()->setObjectName(kSurfaceName);
    message_->setObjectName(kMessageName);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setStyleSheet(QStringLiteral("color: white; font-size: 18px; background: transparent;"));
    message_->hide();
    // The next frame hides a message without the player's help. Queued, since the signal comes
    // from LibVLC's thread and a label may only be touched on the GUI thread.
    QObject::connect(frames_.get(), &VideoFrameBuffer::frameReady, message_, &QLabel::hide, Qt::QueuedConnection);
  }
  void setGeometry(const QRect& rect) override {
    widget()->setGeometry(rect);
    // Relative to the picture's widget, hence the origin 0,0 whatever the position of rect.
    message_->setGeometry(0, 0, rect.width(), rect.height());
  }
  void showMessage(const QString& text) override {
    message_->setText(text);
    message_->setVisible(!text.isEmpty());
    if (!text.isEmpty()) message_->raise();
  }
  // isHidden rather than !isVisible: a message set while the window itself is not shown still
  // counts.
  QString message() const override { return message_->isHidden() ? QString() : message_->text(); }
  QRect geometry() const override { return widget()->geometry(); }
  void raise() override { widget()->raise(); }
  void lower() override { widget()->lower(); }
  void setVideoScale(float factor) override { picture_->setVideoScale(factor); }
  std::shared_ptr<VideoFrameBuffer> frameBuffer() const override { return frames_; }
  QWidget* widget() const { return picture_->widget(); }
  VideoPicture* picture() const { return picture_.get(); }

 private:
  std::shared_ptr<VideoFrameBuffer> frames_;
  // Owned here, not by the Qt parent: deleting it takes it out of the host.
  std::unique_ptr<VideoPicture> picture_;
  QLabel* message_;  // a child of the picture's widget
};

VideoWidgetHost::VideoWidgetHost(QWidget* parent) : VideoWidgetHost(ChosenVideoOutput(), parent) {}

VideoWidgetHost::VideoWidgetHost(VideoOutput output, QWidget* parent) : QWidget(parent), output_(output) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void VideoWidgetHost::paintEvent(QPaintEvent* event) {
  // Opaque, so Qt fills nothing itself: what no surface covers is black.
  QPainter(this).fillRect(event->rect(), Qt::black);
}

// Defined here, where Surface is a complete type. The map goes before the QWidget base, so the
// surface widgets have left the host by the time Qt deletes its remaining children.
VideoWidgetHost::~VideoWidgetHost() = default;

VideoSurface* VideoWidgetHost::CreateSurface(const QRect& rect) {
  auto surface = std::make_unique<Surface>(output_, this);
  surface->setGeometry(rect);
  // Qt does not show a child added to a parent that is already visible.
  surface->widget()->show();
  VideoSurface* handle = surface.get();
  surfaces_[handle] = std::move(surface);
  return handle;
}

// Erasing deletes the widget and, with it, the label. An unknown handle erases nothing.
void VideoWidgetHost::DestroySurface(VideoSurface* surface) { surfaces_.erase(surface); }

// Compares addresses and never dereferences, so a handle already destroyed can be asked about.
bool VideoWidgetHost::HasSurface(const VideoSurface* surface) const {
  return surfaces_.count(surface) != 0;
}

QWidget* VideoWidgetHost::WidgetOf(const VideoSurface* surface) const {
  VideoPicture* picture = PictureOf(surface);
  return picture ? picture->widget() : nullptr;
}

VideoPicture* VideoWidgetHost::PictureOf(const VideoSurface* surface) const {
  auto found = surfaces_.find(surface);
  return found == surfaces_.end() ? nullptr : found->second->picture();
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

QRect VideoSurfaceWidget::PictureRect(QSize frame) const { return player::PictureRect(size(), frame, scale_); }

void VideoSurfaceWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  QImage frame = frames_->LatestFrame();
  // With no picture the black fill above is all that shows.
  if (frame.isNull()) return;
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(PictureRect(frame.size()), frame);
}

}  // namespace orvel::player
