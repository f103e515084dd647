#pragma once
// Whether a picture shows an icon of the icon font: the picture's inked
// pixels (those far from its background, read at (1, 1)) against the icon
// drawn alone into the same box, as intersection over union. Near 1 for the
// icon itself; low for another icon, a letter or nothing.
#include <algorithm>
#include <cstdlib>

#include <QImage>
#include <QPainter>

#include "theme/fonts.h"

namespace app::testing {

inline bool inked(QColor pixel, QColor background) {
  return std::abs(pixel.red() - background.red()) + std::abs(pixel.green() - background.green()) +
             std::abs(pixel.blue() - background.blue()) + std::abs(pixel.alpha() - background.alpha()) >
         120;
}

// Within the columns [from, to) of `picture`.
inline double iconMatch(const QImage& picture, char32_t icon, const QRectF& box, int pixelSize, int from = 0,
                        int to = 1 << 20) {
  QImage alone(picture.size(), QImage::Format_ARGB32_Premultiplied);
  alone.fill(Qt::transparent);
  {
    QPainter p(&alone);
    toolkit::paintIcon(p, box, icon, Qt::white, pixelSize);
  }
  const QColor background = picture.pixelColor(1, 1);
  int both = 0, either = 0;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = std::max(0, from); x < std::min(picture.width(), to); ++x) {
      const bool a = inked(picture.pixelColor(x, y), background);
      const bool b = alone.pixelColor(x, y).alpha() > 128;
      both += a && b;
      either += a || b;
    }
  }
  return either ? double(both) / either : 0;
}

// The leftmost inked column, -1 when there is none.
inline int firstInkedColumn(const QImage& picture) {
  const QColor background = picture.pixelColor(1, 1);
  for (int x = 0; x < picture.width(); ++x)
    for (int y = 0; y < picture.height(); ++y)
      if (inked(picture.pixelColor(x, y), background)) return x;
  return -1;
}

}  // namespace app::testing
