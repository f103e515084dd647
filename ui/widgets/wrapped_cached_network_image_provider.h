#pragma once
// Guarded constructors of network images that go through the window's image
// cache. A URL that cannot be an image address gives an empty image (or an
// empty provider) and a log line instead of an error.
//
// The stored copy's size limit gets width and height as they come; the
// decoded picture's limit gets each only when it is at least 1. GUI thread
// only.

#include <functional>

#include <QString>
#include <QWidget>

namespace toolkit {
class WindowContext;
}

namespace app {

// What an image widget will load: the address and the decode limits (0 = none).
struct CachedImageProvider {
  QString url;  // empty: the empty provider
  int maxHeight = 0;
  int maxWidth = 0;
  double scale = 1;
  bool isEmpty() const { return url.isEmpty(); }
};

QWidget* wrappedCachedNetworkImage(toolkit::WindowContext& context, const QString& url, int height, int width,
                                   QWidget* parent = nullptr);
QWidget* wrappedCachedNetworkImageWithDefault(toolkit::WindowContext& context, std::function<QWidget*()> errorBuilder,
                                              const QString& url, int height, int width, QWidget* parent = nullptr);
// http(s) in any case; anything else gives the empty provider and an info line.
CachedImageProvider wrappedCachedNetworkImageProvider(const QString& url, int maxHeight = 0, int maxWidth = 0);

}  // namespace app
