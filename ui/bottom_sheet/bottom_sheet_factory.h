#pragma once
// Which playback sheet fits the window's current playback, under which key,
// and the making of it for the home shell's sheet slot. The shell makes a
// new sheet whenever `key` changes ("live_tv_bs_" / "vod_bs_" + stream id),
// so another channel or another movie gets a fresh sheet state.
//
// Reads the window's globals (current stream record, playback service).
// GUI thread only.
#include <QString>

#include "ports/shell_views.h"
#include "records/xstream.h"

namespace toolkit {
class WindowContext;
}

namespace app {

struct SheetChoice {
  bool vod = false;
  QString key;
  catalog::XStream vodStream;  // the VOD sheet's record (the current one or the fallback)
  QString title;
};

class BottomSheetFactory {
 public:
  static SheetChoice choose(toolkit::WindowContext& context);
  static QString keyFor(toolkit::WindowContext& context) { return choose(context).key; }
  // The sheet for the shell's `bottomSheet` slot.
  static SheetView* create(toolkit::WindowContext& context, const SheetBuild& build);
  static catalog::XStream createFallbackVODStream(toolkit::WindowContext& context);
};

}  // namespace app
