#include "guide/guide_window_state.h"

#include "window_context/window_context.h"

namespace app::guide {

GuideWindowState::GuideWindowState(toolkit::WindowContext& context)
    : ports(GuidePorts::forWindow(context)), context_(context) {}

GuideWindowState& GuideWindowState::of(toolkit::WindowContext& context) { return context.service<GuideWindowState>(); }

void GuideWindowState::storeEpgWindow(const QString& id, EpgWindowCache window) {
  catalogEpgByChannel.insert(id, std::move(window));
  catalogEpgAccessOrder.removeAll(id);
  catalogEpgAccessOrder.append(id);
}

void GuideWindowState::evictEpgWindows() {
  while (catalogEpgByChannel.size() > kEpgCacheCapacity && !catalogEpgAccessOrder.isEmpty()) {
    catalogEpgByChannel.remove(catalogEpgAccessOrder.takeFirst());
  }
}

}  // namespace app::guide
