/*
 * Maps a point of the window to a resize, drag or control zone, and a client width to control
 * rectangles, by fixed pixel offsets and without stored state. The hit test repeats the layout's
 * offsets as plain numbers, so moving a control means changing both.
 */
#include "window/title_band_geometry.h"

#include <algorithm>

namespace orvel::window {

HitZone TitleBandHitTest(int x, int y, int w, int h) {
  constexpr int frame = 8, topFrame = 3;
  // The order settles overlaps: a corner takes 8 x 8 px, so (7, 7) is topLeft although the top
  // strip is only 3 px high.
  if (x < frame && y < frame) return HitZone::topLeft;
  if (x >= w - frame && y < frame) return HitZone::topRight;
  if (x < frame && y >= h - frame) return HitZone::bottomLeft;
  if (x >= w - frame && y >= h - frame) return HitZone::bottomRight;
  if (x < frame) return HitZone::left;
  if (x >= w - frame) return HitZone::right;
  if (y < topFrame) return HitZone::top;
  if (y >= h - frame) return HitZone::bottom;
  if (y > kBandHeight) return HitZone::client;
  bool onControl = (x >= w - 135 && x <= w)      // caption buttons
                   || x <= 82                    // icon and title
                   || (x >= 90 && x <= 125)      // File
                   || (x >= 135 && x <= 170)     // Help
                   || (x >= w - 295 && x <= w - 145);  // search box
  return onControl ? HitZone::client : HitZone::caption;
}

bool IsResizeZone(HitZone zone) { return zone != HitZone::client && zone != HitZone::caption; }

Qt::Edges ResizeEdges(HitZone zone) {
  switch (zone) {
    case HitZone::topLeft: return Qt::TopEdge | Qt::LeftEdge;
    case HitZone::topRight: return Qt::TopEdge | Qt::RightEdge;
    case HitZone::bottomLeft: return Qt::BottomEdge | Qt::LeftEdge;
    case HitZone::bottomRight: return Qt::BottomEdge | Qt::RightEdge;
    case HitZone::left: return Qt::LeftEdge;
    case HitZone::right: return Qt::RightEdge;
    case HitZone::top: return Qt::TopEdge;
    case HitZone::bottom: return Qt::BottomEdge;
    default: return {};
  }
}

// Multiplying before dividing keeps the precision: 79 * 100 / 80 gives 98.
int VolumeFromClick(int x) { return std::clamp(x * 100 / kVolumeControlWidth, 0, 100); }

TitleBandLayout LayoutTitleBand(int w) {
  TitleBandLayout layout;
  // The left-hand controls keep the struct's defaults; these follow the right edge. The buttons
  // start at y 3, below the top resize strip, and fill the band down to its height of 30.
  layout.closeButton = QRect(w - 45, 3, 45, 27);
  layout.maximizeButton = QRect(w - 90, 3, 45, 27);
  layout.minimizeButton = QRect(w - 135, 3, 45, 27);
  layout.searchBox = QRect(w - 295, 5, 150, 20);
  layout.speakerIcon = QRect(w - 410, 5, 20, 20);
  layout.volumeControl = QRect(w - 385, 5, kVolumeControlWidth, 20);
  return layout;
}

}  // namespace orvel::window
