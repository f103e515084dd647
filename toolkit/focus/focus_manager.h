#pragma once
// The focus manager of one window's UI: routes every key of that UI through
// its focus nodes. One per WindowContext; nothing is shared between windows.
//
// A key press (down or repeat) goes, in this order:
//  1. to a focused text input (line edit, text edit, spin box), which keeps
//     the keys it accepts (typing, Left/Right in the text);
//  2. to the key handler of the primary focus node, then to the node of each
//     ancestor widget up to the root ("bubbling"); the first Handled stops it;
//  3. to the default actions: arrows move the focus in their direction
//     (`moveFocus`; not while a text input has the focus), select keys
//     activate the focused button or the primary node;
//  4. to Qt's normal delivery to the focused widget (Tab, buttons, ...),
//     except arrows while directional moves are on.
// Releases go through step 2, and on to Qt when their press did. Releases
// that X11 reports for auto-repeat
// are dropped, and release/press pairs with one time stamp become a repeat
// (KeyPhaseFilter); a plain release is therefore delivered when the current
// batch of input has been processed, in a later turn of the event loop.
//
// The manager watches the application's key events for widgets inside
// `root`; `root` must outlive it (WindowContext owns both in that order).
// GUI-thread only.

#include <set>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "focus/focus_node.h"
#include "focus/focus_traversal.h"
#include "focus/key_event.h"

namespace toolkit {

class FocusManager : public QObject {
  Q_OBJECT
 public:
  explicit FocusManager(QWidget* root);
  ~FocusManager() override;

  QWidget* root() const { return root_; }
  FocusScope* rootScope() const { return root_scope_; }
  // The node of the focused widget of this UI (nearest at or above it), or null.
  FocusNode* primaryFocus() const;
  // The window is active and its focus lies inside this UI.
  bool rootHasFocus() const;

  // Focus the nearest node in `direction` inside the primary focus's scope.
  bool moveFocus(TraversalDirection direction);
  // Next / previous node of the primary focus's scope in tree order. At the
  // scope's end `wrap` goes round to its other end; `stop` keeps the focus
  // where it is (a form whose first node is its page's back arrow: one Down
  // too many must not land the user on the way out).
  enum class AtEnd { wrap, stop };
  bool nextFocus(AtEnd atEnd = AtEnd::wrap);
  bool previousFocus(AtEnd atEnd = AtEnd::wrap);

  // Steps 2 and 3 above for a key from elsewhere (the web remote's keys).
  KeyResult dispatch(const KeyEvent& event);
  // Whether arrows move the focus when no node handles them (on by default).
  void setDirectionalArrows(bool on) { directional_arrows_ = on; }

 signals:
  void primaryFocusChanged(FocusNode* node);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool owns(QWidget* widget) const;
  QWidget* focusWidget() const;
  KeyResult bubble(const KeyEvent& event);
  bool defaultAction(const KeyEvent& event);
  void deliverRelease(const KeyEvent& event);
  void deliverHeldRelease();
  void onApplicationFocusChanged(QWidget* old_focus, QWidget* new_focus);
  bool moveInOrder(int step, AtEnd atEnd);

  QPointer<QWidget> root_;
  FocusScope* root_scope_;
  KeyPhaseFilter filter_;
  bool redelivering_ = false;
  std::set<int> passed_to_qt_;  // keys whose press went on to Qt's delivery
  bool directional_arrows_ = true;
};

}  // namespace toolkit
