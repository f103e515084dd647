/*
 * Paints pictures and icons centred in boxes of fixed size. The two picture widgets share one
 * paint function, which draws nothing for a null picture. A network picture asks the cache once,
 * in its constructor; success stores the picture and removes the fallback, failure sets a flag and
 * leaves the fallback up.
 */
#include "widgets/network_image.h"

#include <QPainter>
#include <QVBoxLayout>

#include "images/image_cache.h"
#include "theme/fonts.h"

namespace app {

namespace {
void paintFitted(QWidget& widget, const QImage& image) {
  if (image.isNull()) return;
  QPainter painter(&widget);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QSize fitted = image.size();
  // An 800x400 picture in a 200x200 box is drawn at 200x100; a 50x50 one stays as it is.
  if (fitted.width() > widget.width() || fitted.height() > widget.height()) {
    fitted.scale(widget.size(), Qt::KeepAspectRatio);  // scaled down only
  }
  QRect target(QPoint(0, 0), fitted);
  target.moveCenter(widget.rect().center());
  painter.drawImage(target, image);
}
}  // namespace

NetworkImage::NetworkImage(toolkit::ImageCache& cache, const QString& url, QSize box, QSize decodeSize,
                           std::function<QWidget*()> fallback, QWidget* parent)
    : QWidget(parent), url_(url), fallback_factory_(std::move(fallback)) {
  setFixedSize(box);
  // Comes before the load, so that the success callback finds the fallback to remove however soon
  // it runs.
  showFallback();
  cache.load(url, decodeSize)
      .then(
          this,
          [this](const QImage& image) {
            image_ = image;
            // A child is drawn over its parent's painting, so the fallback has to go for the
            // picture to be seen.
            if (fallback_) fallback_->deleteLater();
            update();
            emit loaded();
          },
          [this](const toolkit::FutureError&) {
            failed_ = true;
            emit loadFailed();
          });
}

void NetworkImage::showFallback() {
  if (!fallback_factory_) return;
  QWidget* shown = fallback_factory_();
  if (!shown) return;
  shown->setParent(this);
  shown->setGeometry(rect());
  // setParent hides a widget, so show has to follow it.
  shown->show();
  fallback_ = shown;
}

void NetworkImage::paintEvent(QPaintEvent*) { paintFitted(*this, image_); }

StillImage::StillImage(QImage image, QSize box, QWidget* parent) : QWidget(parent), image_(std::move(image)) {
  setFixedSize(box);
}

void StillImage::paintEvent(QPaintEvent*) { paintFitted(*this, image_); }

IconBox::IconBox(char32_t codePoint, int iconSize, const QColor& color, QSize box, QWidget* parent)
    : QWidget(parent), code_point_(codePoint), icon_size_(iconSize), color_(color) {
  setFixedSize(box);
}

void IconBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  toolkit::paintIcon(painter, QRectF(rect()), code_point_, color_, icon_size_);
}

}  // namespace app
