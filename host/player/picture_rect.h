#pragma once
// Where a picture goes inside a video surface: fitted keeping its aspect ratio
// (scale 0), or at `scale` times its size, never beyond the surface, centred.
#include <QRect>

namespace orvel::player {

QRect PictureRect(QSize area, QSize picture, float scale);

}  // namespace orvel::player
