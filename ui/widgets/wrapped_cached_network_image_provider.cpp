/*
 * Both widget functions go through build, which makes a NetworkImage on the window's image store
 * and answers an exception from that construction with a bare, empty widget. A load that fails
 * later takes another way: the loadFailed signal, which lays the caller's replacement over the
 * image. The provider function makes no widget; it checks the address and packs the limits.
 */
#include "widgets/wrapped_cached_network_image_provider.h"

#include "utils/logger.h"
#include "widgets/network_image.h"
#include "window_context/window_context.h"

namespace app {

namespace {
QWidget* build(toolkit::WindowContext& context, std::function<QWidget*()> errorBuilder, const QString& url, int height,
               int width, QWidget* parent) {
  try {
    // Both sides must be at least 1 for a decode limit: width 300 with height 0 gives (300, 0),
    // which QSize counts as empty, so an invalid QSize is passed instead.
    const QSize decode(width >= 1 ? width : 0, height >= 1 ? height : 0);
    auto* image = new NetworkImage(context.images(), url, QSize(std::max(width, 0), std::max(height, 0)),
                                   decode.isEmpty() ? QSize() : decode, {}, parent);
    image->setObjectName("NetworkImage");
    if (errorBuilder) {
      QObject::connect(image, &NetworkImage::loadFailed, image, [image, errorBuilder] {
        // A null replacement leaves the image as it is. Otherwise the image becomes its parent and
        // deletes it.
        if (QWidget* replacement = errorBuilder()) {
          replacement->setParent(image);
          replacement->setGeometry(image->rect());
          // setParent hides a widget, so it has to be shown again.
          replacement->show();
        }
      });
    }
    return image;
  } catch (const std::exception& error) {
    logE(QString("caught WrappedCachedNetworkImage error: %1 ").arg(error.what()));
    auto* empty = new QWidget(parent);
    empty->setObjectName("EmptyImage");
    return empty;
  }
}
}  // namespace

QWidget* wrappedCachedNetworkImage(toolkit::WindowContext& context, const QString& url, int height, int width,
                                   QWidget* parent) {
  return build(context, {}, url, height, width, parent);
}

QWidget* wrappedCachedNetworkImageWithDefault(toolkit::WindowContext& context, std::function<QWidget*()> errorBuilder,
                                              const QString& url, int height, int width, QWidget* parent) {
  return build(context, std::move(errorBuilder), url, height, width, parent);
}

CachedImageProvider wrappedCachedNetworkImageProvider(const QString& url, int maxHeight, int maxWidth) {
  if (!url.isEmpty() && url.toLower().startsWith("http")) return {url, maxHeight, maxWidth, 1};
  logI("wrappedCachedNetworkImageProvider: Invalid URL (" + url + "), returning empty provider.");
  return {};
}

}  // namespace app
