#pragma once
// The timeshift clock's guide: the catalogue's programme lookups over the
// window's client (none for a channel without a guide id or a window without
// a catalogue). The window context must outlive the lookups' futures; GUI
// thread only.
#include "playback/video_control.h"

namespace toolkit {
class WindowContext;
}

namespace app::timeshift_guide {

// Lookups over the catalogue of `context`.
VideoControl::Guide fromCatalogue(toolkit::WindowContext& context);

}  // namespace app::timeshift_guide
