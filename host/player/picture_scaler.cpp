/*
 * Allocates aligned RGB32 images and fills them from YUV planes through one swscale context, which
 * is reused while sizes and format stay the same and freed by Reset or the destructor.
 */
#include "picture_scaler.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdlib>

namespace orvel::player {

QImage PictureScaler::NewTarget(QSize size) {
  if (size.isEmpty()) return {};
  // Rounds the row up to a multiple of 64 bytes: 950 pixels need 3800 and get 3840. The total is
  // then a multiple of 64 too, as aligned_alloc expects.
  const qsizetype pitch = (qsizetype{size.width()} * 4 + 63) & ~qsizetype{63};
  void* pixels = std::aligned_alloc(64, static_cast<size_t>(pitch) * static_cast<size_t>(size.height()));
  if (!pixels) return {};
  return QImage(static_cast<uchar*>(pixels), size.width(), size.height(), pitch, QImage::Format_RGB32,
                [](void* memory) { std::free(memory); }, pixels);
}

PictureScaler::~PictureScaler() { Reset(); }

void PictureScaler::Reset() {
  sws_freeContext(context_);
  context_ = nullptr;
}

bool PictureScaler::Scale(const PlanarPicture& source, QImage& target) {
  if (source.size.isEmpty() || target.isNull() || source.chroma == FrameChroma::kRv32) return false;
  AVPixelFormat format = source.chroma == FrameChroma::kNv12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P;
  // The RGB32 of QImage is B,G,R,X in memory on little-endian machines.
  context_ = sws_getCachedContext(context_, source.size.width(), source.size.height(), format,
                                  target.width(), target.height(), AV_PIX_FMT_BGRA, SWS_BILINEAR,
                                  nullptr, nullptr, nullptr);
  // sws_getCachedContext frees a context it cannot reuse, so its result is stored even when null.
  if (!context_) return false;
  const int matrix = source.size.height() >= kHdColourHeight ? SWS_CS_ITU709 : SWS_CS_ITU601;
  const int* coefficients = sws_getCoefficients(matrix);
  // Range 0 reads limited-range YUV and range 1 writes full-range RGB; 1 << 16 is 1.0 in fixed
  // point, leaving contrast and saturation unchanged.
  sws_setColorspaceDetails(context_, coefficients, 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16,
                           1 << 16);
  // bits() detaches a target that shares its pixels, and the copy would lose NewTarget's row
  // alignment.
  uint8_t* destination[1] = {target.bits()};
  int destinationPitch[1] = {static_cast<int>(target.bytesPerLine())};
  const uint8_t* const planes[3] = {source.planes[0], source.planes[1], source.planes[2]};
  return sws_scale(context_, planes, source.pitches, 0, source.size.height(), destination,
                   destinationPitch) > 0;
}

}  // namespace orvel::player
