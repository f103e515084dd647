#pragma once
// The pictures of the painted search rows, drawn as the shared image view
// draws them (widgets/cached_image.h) but straight into a row painter: an
// empty address draws nothing; an http(s) address draws the window cache's
// image once it is decoded (asked for once, the list repainted when it
// comes) and nothing while it loads or after it failed; a "data:" image is
// decoded once; any other address draws a grey movie icon half the box.
//
// Owned by the search list; borrows the window's context and the widget to
// repaint, both of which must outlive it. GUI thread only.
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QSize>
#include <QString>

class QPainter;
class QWidget;

namespace toolkit {
class WindowContext;
}

namespace app {

class SearchRowImages {
 public:
  SearchRowImages(toolkit::WindowContext& context, QWidget* repaint);

  // Draws the picture of `url` decoded at `decodeSize`, fitted into `box`.
  // Returns whether anything was drawn.
  bool paint(QPainter& painter, const QRect& box, const QString& url, QSize decodeSize);

 private:
  toolkit::WindowContext& context_;
  QPointer<QWidget> repaint_;
  QSet<QString> requested_;
  QHash<QString, QImage> inline_images_;
};

}  // namespace app
