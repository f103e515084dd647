#pragma once
// Converts a picture's YUV planes to 32-bit RGB at any size with libswscale,
// keeping its context between calls of the same sizes. One thread at a time.
#include <QImage>

#include "planar_picture.h"

struct SwsContext;

namespace orvel::player {

class PictureScaler {
 public:
  PictureScaler() = default;
  ~PictureScaler();
  PictureScaler(const PictureScaler&) = delete;
  PictureScaler& operator=(const PictureScaler&) = delete;

  // Writes `source` scaled to `target`'s size into `target` (RGB32, which
  // must be allocated); false when swscale refuses the sizes.
  bool Scale(const PlanarPicture& source, QImage& target);
  // Frees the context (the next Scale makes a new one).
  void Reset();

  // An RGB32 image whose rows start on 64 bytes, where libswscale writes
  // with aligned stores (a QImage's own rows are only 4-byte aligned).
  static QImage NewTarget(QSize size);

 private:
  SwsContext* context_ = nullptr;
};

}  // namespace orvel::player
