#include "scaled_video_widget.h"

#include <QPainter>
#include <QRegion>

#include "picture_rect.h"

namespace orvel::player {

ScaledVideoWidget::ScaledVideoWidget(std::shared_ptr<VideoFrameBuffer> frames, QWidget* parent)
    : QWidget(parent), frames_(std::move(frames)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  frames_->SetScaleTarget(size(), scale_);
  // Emitted on LibVLC's thread; queued, so the repaint happens here.
  connect(frames_.get(), &VideoFrameBuffer::frameReady, this, qOverload<>(&QWidget::update),
          Qt::QueuedConnection);
}

void ScaledVideoWidget::setVideoScale(float factor) {
  scale_ = factor;
  frames_->SetScaleTarget(size(), scale_);
  update();
}

QRect ScaledVideoWidget::PictureRect(QSize frame) const { return player::PictureRect(size(), frame, scale_); }

void ScaledVideoWidget::resizeEvent(QResizeEvent*) { frames_->SetScaleTarget(size(), scale_); }

void ScaledVideoWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QImage picture = frames_->LatestScaled();
  // No scaled copy yet (the widget got its size after the last picture):
  // convert the picture here, once.
  if (picture.isNull()) picture = frames_->LatestFrame();
  const QRect target = picture.isNull() ? QRect() : PictureRect(frames_->frameSize());
  for (const QRect& band : QRegion(rect()).subtracted(target)) painter.fillRect(band, Qt::black);
  if (target.isEmpty()) return;
  if (picture.size() == target.size())
    painter.drawImage(target.topLeft(), picture);
  else
    painter.drawImage(target, picture);
}

}  // namespace orvel::player
