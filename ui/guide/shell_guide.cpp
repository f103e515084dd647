#include "guide/shell_guide.h"

#include <QPointer>

#include "guide/guide_window_state.h"
#include "window_context/window_context.h"

namespace app::guide {

std::function<void(bool)> shellGuideRebuild(toolkit::WindowContext& context) {
  QPointer<toolkit::WindowContext> window(&context);
  return [window](bool value) {
    if (value && window) GuideWindowState::of(*window).requestGridRebuild();
  };
}

}  // namespace app::guide
