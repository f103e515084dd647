#pragma once
// Where the title band's controls sit and what each point of a frameless
// window does: resize from the frame, move from the band, or leave the click
// to the control under it. Pure functions of the window's client size.

#include <QRect>

namespace orvel::window {

inline constexpr int kBandHeight = 30;
inline constexpr int kVolumeControlWidth = 80;

enum class HitZone { topLeft, topRight, bottomLeft, bottomRight, left, right, top, bottom, client, caption };

// (x, y) in client coordinates of a client area of `width` x `height`. The
// resize frame is 8 px on the left, right and bottom, 3 px at the top, and the
// corners come first; in the band, the gaps between the controls drag.
HitZone TitleBandHitTest(int x, int y, int width, int height);

// True for the zones that resize the window.
bool IsResizeZone(HitZone zone);
// The window edges that a resize zone moves.
Qt::Edges ResizeEdges(HitZone zone);

// The volume for a click `x` pixels from the volume control's left edge:
// the 80 px span 0 to 100, truncated, clamped at both ends.
int VolumeFromClick(int x);

// Places of the band's controls for a client width `width`.
struct TitleBandLayout {
  QRect appIcon{8, 7, 16, 16};
  QRect titleLabel{32, 6, 50, 18};
  QRect fileButton{90, 5, 35, 20};
  QRect helpButton{135, 5, 35, 20};
  QRect searchBox, closeButton, maximizeButton, minimizeButton, speakerIcon, volumeControl;
};
TitleBandLayout LayoutTitleBand(int width);

}  // namespace orvel::window
