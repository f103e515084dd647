/*
 * Draws a row's picture from inside a paint call and never waits for one. An http picture that is
 * not cached is requested and the call returns false; when it arrives the widget is repainted, and
 * that paint finds it in the window's cache. Inline pictures are kept in this object instead,
 * keyed by their whole address.
 */
#include "search/search_row_images.h"

#include <algorithm>

#include <QPainter>
#include <QWidget>

#include "images/image_cache.h"
#include "theme/fonts.h"
#include "utils/base64_util.h"
#include "widgets/cached_image.h"
#include "window_context/window_context.h"

namespace app {

namespace {
// Shrinks but never enlarges: in a 50 x 50 box a 100 x 50 image becomes 50 x 25, while a 20 x 30
// one keeps its size and is centred.
void drawFitted(QPainter& painter, const QRect& box, const QImage& image) {
  QSize fitted = image.size();
  if (fitted.width() > box.width() || fitted.height() > box.height()) fitted.scale(box.size(), Qt::KeepAspectRatio);
  QRect target(QPoint(0, 0), fitted);
  target.moveCenter(box.center());
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, image);
  painter.restore();
}
}  // namespace

SearchRowImages::SearchRowImages(toolkit::WindowContext& context, QWidget* repaint)
    : context_(context), repaint_(repaint) {}

bool SearchRowImages::paint(QPainter& painter, const QRect& box, const QString& url, QSize decodeSize) {
  if (url.isEmpty()) return false;
  if (url.startsWith("data:")) {
    auto found = inline_images_.find(url);
    if (found == inline_images_.end()) {
      // Data that cannot be decoded is stored as a null image, so it is not decoded again on each
      // repaint.
      found = inline_images_.insert(url, QImage::fromData(Base64Util::base64Decoder(base64Payload(url))));
    }
    if (found->isNull()) return false;
    drawFitted(painter, box, *found);
    return true;
  }
  if (!url.toLower().startsWith("http")) {
    toolkit::paintIcon(painter, QRectF(box), toolkit::icons::kMovie, Qt::gray, std::min(box.width(), box.height()) / 2);
    return true;
  }
  if (const QImage* image = context_.images().cached(url, decodeSize); image && !image->isNull()) {
    drawFitted(painter, box, *image);
    return true;
  }
  // One request per address: a failed one is not asked again on every repaint.
  if (!requested_.contains(url)) {
    requested_.insert(url);
    // The callback holds this guarded pointer and not the object itself, since the load may finish
    // after the widget is gone.
    QPointer<QWidget> view = repaint_;
    context_.images().load(url, decodeSize).then(
        repaint_.data(), [view](const QImage&) {
          if (view) view->update();
        },
        [](const toolkit::FutureError&) {});
  }
  return false;
}

}  // namespace app
