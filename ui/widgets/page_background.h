#pragma once
// The theme's opaque background behind a page that covers the screen. The
// UI layer's palette is transparent so that the video shows through where
// the screens leave it (a page's autoFillBackground paints nothing): a page
// over the video paints this first. GUI thread only.
class QPainter;
class QWidget;

namespace app {

// Fills `page` with its window's theme background (a dark grey without one).
void paintPageBackground(QPainter& painter, const QWidget& page);

}  // namespace app
