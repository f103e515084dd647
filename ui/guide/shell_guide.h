#pragma once
// The home shell's guide hook: the shell's `guideRebuild` (after a channel
// update, and the clock's half hours) reaches every shown guide of the
// window through its grid-start notifier; no hidden guide is made for it.
// Such a request also drops the window's cached programme windows, since it
// follows a change of the catalogue.
#include <functional>

namespace toolkit {
class WindowContext;
}

namespace app::guide {

// For `HomeShellScreens::guide`: a rebuild request of true moves every shown guide.
std::function<void(bool)> shellGuideRebuild(toolkit::WindowContext& context);

}  // namespace app::guide
