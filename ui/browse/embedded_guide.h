#pragma once
// The programme guide inside the browse drawer's guide panel: the drawer's
// element (it owns the panel's focus node and hands the keys on) around the
// window's real guide, built with the panel's parameters.
#include "browse/browse_environment.h"

namespace toolkit {
class WindowContext;
}

namespace app::browse {

// Makes the drawer build the real guide, and lets a channel chosen in the
// guide start as one chosen in the lists does. Called once per window.
void useEmbeddedGuide(toolkit::WindowContext& context);

}  // namespace app::browse
