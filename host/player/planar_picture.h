#pragma once
// One decoded picture as the decoder's planes, borrowed from the frame buffer
// that keeps it: valid only inside the callback it is handed to.
#include <QSize>

#include <cstdint>

namespace orvel::player {

// The layouts a frame buffer asks LibVLC for. RV32 is LibVLC's own software
// conversion to 32-bit RGB; I420 and NV12 are the decoder's YUV 4:2:0 planes.
enum class FrameChroma { kRv32, kI420, kNv12 };

struct PlanarPicture {
  FrameChroma chroma = FrameChroma::kI420;
  QSize size;  // the luma plane's, which is the picture's
  const unsigned char* planes[3] = {nullptr, nullptr, nullptr};
  int pitches[3] = {0, 0, 0};
  int planeCount = 0;
  // Grows with every new picture, never with a re-display of the same one,
  // so a consumer uploads a picture once.
  uint64_t serial = 0;
};

// Pictures this tall or taller use the HD colour matrix (BT.709), smaller
// ones the SD one (BT.601), as players do when a stream does not say.
constexpr int kHdColourHeight = 720;

}  // namespace orvel::player
