#include "picture_rect.h"

namespace orvel::player {

QRect PictureRect(QSize area, QSize picture, float scale) {
  if (picture.isEmpty() || area.isEmpty()) return {};
  QSize target = scale > 0 ? QSize(qRound(picture.width() * scale), qRound(picture.height() * scale))
                           : picture.scaled(area, Qt::KeepAspectRatio);
  target = target.boundedTo(area);
  QRect rect(QPoint(0, 0), target);
  rect.moveCenter(QRect(QPoint(0, 0), area).center());
  return rect;
}

}  // namespace orvel::player
