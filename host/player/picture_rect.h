#pragma once
// Where a picture goes inside a video surface: fitted keeping its aspect ratio
// (scale 0), or at `scale` times its size (fitted when that is too large),
// centred, always of the picture's own shape.
// Both sides are even: libswscale converts to RGB on its fast path only at an
// even width (an odd one makes it interpolate the chroma to full width, at
// twice the cost), and 4:2:0 chroma covers two pixels each way.
#include <QRect>

namespace orvel::player {

QRect PictureRect(QSize area, QSize picture, float scale);

}  // namespace orvel::player
