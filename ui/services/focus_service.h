#pragma once
// Which focus zones are on screen and where focus goes when nothing holds
// it. One per window (`WindowContext::service<FocusService>()`).
//
// A zone is registered by its screen with the screen's own focus scope
// between the screen's construction and its destruction; the service keeps
// only a weak reference, so a scope that is gone simply cannot take focus.
// Re-registering a zone replaces its entry and moves it to the end of the
// order; among equal priorities the zone registered last wins.
// `restoreToActiveZone` focuses the highest zone when its scope can take
// focus, else the fallback node (the home shell's scaffold node), else
// nothing. GUI-thread only.
#include <optional>
#include <utility>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>

#include "focus/focus_node.h"

namespace toolkit {
class WindowContext;
}

namespace app {

enum class FocusZone { drawer, endDrawer, bottomSheet, search };

int priorityOf(FocusZone zone);
// "FocusZone." followed by the zone's name.
QString toString(FocusZone zone);

class FocusService {
 public:
  explicit FocusService(toolkit::WindowContext& context) : context_(context) {}

  void registerZone(FocusZone zone, toolkit::FocusScope* scope);
  void unregisterZone(FocusZone zone);
  std::optional<FocusZone> highestPriorityZone() const;
  void restoreToActiveZone();
  // After the next turn of the event loop: when nothing in the window holds
  // focus, `restoreToActiveZone`.
  void handleAppResumed();

  void setFallbackNode(toolkit::FocusNode* node) { fallback_ = node; }
  toolkit::FocusNode* fallbackNode() const { return fallback_; }

  // True when the window has the keyboard but no node of this UI below its
  // root scope has the focus: the state in which keys go nowhere useful.
  // False while a widget of the same window beside the UI's root (a host
  // control) has the keyboard; the window itself or a container of the root
  // does not count.
  static bool nothingHoldsFocus(toolkit::WindowContext& context);
  // True while a text field of the host's window beside the UI's root (the
  // title band's search box) has the keyboard: the user is typing there, and
  // a focus the UI moves on its own would take the keys away.
  static bool hostControlHoldsKeyboard(toolkit::WindowContext& context);

 private:
  struct FocusZoneEntry {
    FocusZone zone;
    QPointer<toolkit::FocusScope> scope;
  };
  toolkit::WindowContext& context_;
  std::vector<FocusZoneEntry> zones_;
  QPointer<toolkit::FocusNode> fallback_;
};

}  // namespace app
