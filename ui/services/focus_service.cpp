/*
 * Keeps a list of the registered zones and picks the one that should take focus. Registration
 * order is the tie-breaker between equal priorities, so the list order carries meaning. On resume
 * the service first checks that focus is really lost, then tries the best zone and after it the
 * fallback node.
 */
#include "services/focus_service.h"

#include <QApplication>
#include <QLineEdit>

#include <QMetaObject>

#include "window_context/window_context.h"

namespace app {

int priorityOf(FocusZone zone) {
  switch (zone) {
    case FocusZone::drawer: return 10;
    case FocusZone::endDrawer: return 10;
    case FocusZone::bottomSheet: return 20;
    case FocusZone::search: return 25;
  }
  return 0;
}

QString toString(FocusZone zone) {
  switch (zone) {
    case FocusZone::drawer: return QStringLiteral("FocusZone.drawer");
    case FocusZone::endDrawer: return QStringLiteral("FocusZone.endDrawer");
    case FocusZone::bottomSheet: return QStringLiteral("FocusZone.bottomSheet");
    case FocusZone::search: return QStringLiteral("FocusZone.search");
  }
  return {};
}

void FocusService::registerZone(FocusZone zone, toolkit::FocusScope* scope) {
  // Dropping the old entry first keeps one entry per zone and puts the new one last.
  unregisterZone(zone);
  zones_.push_back({zone, scope});
}

void FocusService::unregisterZone(FocusZone zone) {
  std::erase_if(zones_, [zone](const FocusZoneEntry& entry) { return entry.zone == zone; });
}

std::optional<FocusZone> FocusService::highestPriorityZone() const {
  std::optional<FocusZone> best;
  for (const auto& entry : zones_) {
    // With `<=` a later entry wins a tie: `drawer` then `endDrawer`, both 10, gives `endDrawer`.
    if (!best || priorityOf(*best) <= priorityOf(entry.zone)) best = entry.zone;
  }
  return best;
}

void FocusService::restoreToActiveZone() {
  if (auto zone = highestPriorityZone()) {
    for (const auto& entry : zones_) {
      // Only the best zone is tried; if its scope is gone or refuses, focus goes to the fallback,
      // not to a lower zone.
      if (entry.zone != *zone) continue;
      if (entry.scope && entry.scope->canRequestFocus()) {
        entry.scope->requestFocus();
        return;
      }
    }
  }
  if (fallback_ && fallback_->canRequestFocus()) fallback_->requestFocus();
}

bool FocusService::hostControlHoldsKeyboard(toolkit::WindowContext& context) {
  QWidget* keyboard = QApplication::focusWidget();
  QWidget* root = context.root();
  return qobject_cast<QLineEdit*>(keyboard) && root && keyboard->window() == root->window() &&
         !root->isAncestorOf(keyboard);
}

bool FocusService::nothingHoldsFocus(toolkit::WindowContext& context) {
  // A control of the host's window outside this UI (the title band's search
  // box) being typed into is not lost focus: taking the focus back would cut
  // the user's typing short.
  if (hostControlHoldsKeyboard(context)) return false;
  toolkit::FocusManager& focus = context.focus();
  toolkit::FocusNode* primary = focus.primaryFocus();
  // The root scope as primary focus means that no node below it has the focus.
  return primary == nullptr || primary == focus.rootScope();
}

void FocusService::handleAppResumed() {
  // Queued, so focus is judged when the event runs and not at the call. With the context as
  // receiver, Qt drops the event if the context is destroyed first.
  QMetaObject::invokeMethod(
      &context_,
      [this] {
        if (!nothingHoldsFocus(context_)) return;
        restoreToActiveZone();
      },
      Qt::QueuedConnection);
}

}  // namespace app
