#include "guide/shell_guide.h"

#include <QPointer>

#include "guide/guide_catalog.h"
#include "guide/guide_window_state.h"
#include "window_context/window_context.h"

namespace app::guide {

std::function<void(bool)> shellGuideRebuild(toolkit::WindowContext& context) {
  QPointer<toolkit::WindowContext> window(&context);
  return [window](bool value) {
    if (!value || !window) return;
    // The shell asks after the catalogue changed (a sync, a guide import):
    // programmes cached before it may be the empty answers of a guide not yet in.
    GuideWindowState& state = GuideWindowState::of(*window);
    state.dropEpgWindows();
    if (GuideCatalog* catalog = state.ports.catalog ? state.ports.catalog() : nullptr) catalog->guideChanged();
    state.requestGridRebuild();
  };
}

}  // namespace app::guide
