#include "picture_rect.h"

namespace orvel::player {

QRect PictureRect(QSize area, QSize picture, float scale) {
  if (picture.isEmpty() || area.isEmpty()) return {};
  QSize target = scale > 0 ? QSize(qRound(picture.width() * scale), qRound(picture.height() * scale))
                           : picture.scaled(area, Qt::KeepAspectRatio);
  // A scale too large for the surface fits it instead: never a stretched picture.
  if (target.width() > area.width() || target.height() > area.height()) target = target.scaled(area, Qt::KeepAspectRatio);
  target = QSize(target.width() & ~1, target.height() & ~1);
  if (target.isEmpty()) return {};
  QRect rect(QPoint(0, 0), target);
  rect.moveCenter(QRect(QPoint(0, 0), area).center());
  return rect;
}

}  // namespace orvel::player
