/*
 * Chooses a widget by the form of an image address: an empty box, an inline picture decoded on the
 * spot, a picture loaded through the window's cache, or an icon. Each branch sets its own object
 * name, which tells afterwards which one was taken.
 */
#include "widgets/cached_image.h"

#include "theme/fonts.h"
#include "utils/base64_util.h"
#include "widgets/network_image.h"
#include "window_context/window_context.h"

namespace app {

QString base64Payload(const QString& dataUrl) {
  // Without a comma lastIndexOf gives -1, so the whole string is the payload. Six characters then
  // get two "=".
  QString payload = dataUrl.mid(dataUrl.lastIndexOf(',') + 1);
  while (payload.size() % 4 != 0) payload.append('=');
  return payload;
}

QWidget* dataBase64Image(const QString& url, int width, int height, QWidget* parent) {
  const QSize box(width, height);
  QImage image = QImage::fromData(Base64Util::base64Decoder(base64Payload(url)));
  // Undecodable data becomes one transparent pixel, so the widget keeps its box and shows nothing.
  if (image.isNull()) {
    image = QImage(1, 1, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
  } else if (width > 0 && height > 0) {
    // This enlarges too: 100x50 in a 400x400 box becomes 400x200.
    image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  auto* widget = new StillImage(image, box, parent);
  widget->setObjectName("DataImage");
  return widget;
}

QWidget* getCachedImage(toolkit::WindowContext& context, const QString& url, int width, int height,
                        std::function<QWidget*()> fallback, QWidget* parent) {
  const QSize box(width, height);
  if (url.isEmpty()) {
    auto* empty = new QWidget(parent);
    empty->setObjectName("EmptyImage");
    empty->setFixedSize(0, 0);
    return empty;
  }
  if (url.startsWith("data:")) return dataBase64Image(url, width, height, parent);
  if (url.toLower().startsWith("http")) {
    auto* image = new NetworkImage(context.images(), url, box, box, std::move(fallback), parent);
    image->setObjectName("NetworkImage");
    return image;
  }
  // A 120x180 box gets a 60 px icon.
  auto* icon = new IconBox(toolkit::icons::kMovie, std::min(width, height) / 2, Qt::gray, box, parent);
  icon->setObjectName("MovieIcon");
  return icon;
}

}  // namespace app
