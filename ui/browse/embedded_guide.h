#pragma once
// The programme guide inside the browse drawer's guide panel: the drawer's
// element (it owns the panel's focus node and hands the keys on) around the
// window's real guide, built with the panel's parameters.
#include "browse/browse_environment.h"

namespace toolkit {
class WindowContext;
}

namespace app::browse {

// Makes the drawer build the real guide, lets a channel chosen in the guide
// start as one chosen in the lists does, and the drawer reopen with its
// guide expanded after such a start. Called once per window, after the
// guide's ports are filled.
void useEmbeddedGuide(toolkit::WindowContext& context);

}  // namespace app::browse
