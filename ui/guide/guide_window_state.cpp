#include "guide/guide_window_state.h"

#include "window_context/window_context.h"

namespace app::guide {

GuideWindowState::GuideWindowState(toolkit::WindowContext& context) : context_(context) {}

GuideWindowState& GuideWindowState::of(toolkit::WindowContext& context) { return context.service<GuideWindowState>(); }

void GuideWindowState::storeEpgWindow(const QString& id, EpgWindowCache window) {
  catalogEpgByChannel.insert(id, std::move(window));
  catalogEpgAccessOrder.removeAll(id);
  catalogEpgAccessOrder.append(id);
}

void GuideWindowState::setDisplayedChannels(const QList<catalog::XChannel>& rows) {
  // The same shared list again (every build of the list sets it): nothing to redo.
  if (rows.constData() == displayed_.constData() && rows.size() == displayed_.size()) return;
  displayed_ = rows;
  displayed_rows_.clear();
  displayed_rows_.reserve(rows.size());
  // The first row of a stream id counts, as the index walk finds it.
  for (int i = static_cast<int>(rows.size()) - 1; i >= 0; --i) displayed_rows_.insert(QString::number(rows[i].streamId), i);
}

void GuideWindowState::dropEpgWindows() {
  ++epg_generation_;
  catalogEpgByChannel.clear();
  catalogEpgAccessOrder.clear();
  catalogEpgLoadingChannels.clear();
  catalogEpgRetryAfterMs.clear();
}

void GuideWindowState::evictEpgWindows() {
  while (catalogEpgByChannel.size() > kEpgCacheCapacity && !catalogEpgAccessOrder.isEmpty()) {
    catalogEpgByChannel.remove(catalogEpgAccessOrder.takeFirst());
  }
}

}  // namespace app::guide
