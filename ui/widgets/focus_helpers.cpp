/*
 * Offers arrow and back handling in two forms: a handler installed on a widget's focus node, and a
 * function for a page to call with its own key events. Both look up the window when a key arrives,
 * and report their keys as handled even when there is nothing to move or pop. They differ in key
 * repeats and in what they ask for at the ends of the focus order.
 */
#include "widgets/focus_helpers.h"

#include "focus/focus_node.h"
#include "navigator/navigator.h"
#include "window_context/window_context.h"

namespace app::FocusHelpers {

namespace {
toolkit::FocusManager* focusOf(QWidget* context) {
  auto* window = toolkit::WindowContext::of(context);
  return window ? &window->focus() : nullptr;
}
}  // namespace

QWidget* createShortcutsWidget(QWidget* child, QWidget* context) {
  auto* node = toolkit::FocusNode::nearest(child);
  // The nearest node may belong to another widget, whose key handler must not be replaced; the
  // child then gets a node of its own.
  if (!node || node->widget() != child) node = new toolkit::FocusNode(child, QStringLiteral("Shortcuts"));
  // The handler can outlive `context`; the guard is null by then and the keys are ignored.
  QPointer<QWidget> guard(context);
  node->setOnKey([guard](toolkit::FocusNode&, const toolkit::KeyEvent& event) {
    // Repeats pass this test, so holding an arrow keeps walking.
    if (!guard || event.phase == toolkit::KeyPhase::Up || event.modifiers != Qt::NoModifier) {
      return toolkit::KeyResult::Ignored;
    }
    toolkit::FocusManager* focus = focusOf(guard);
    switch (event.key) {
      case Qt::Key_Down:
        if (focus) focus->nextFocus();
        return toolkit::KeyResult::Handled;
      case Qt::Key_Up:
        if (focus) focus->previousFocus();
        return toolkit::KeyResult::Handled;
      case Qt::Key_Escape:
      case Qt::Key_Back:
        if (auto* navigator = toolkit::Navigator::of(guard)) navigator->maybePop();
        return toolkit::KeyResult::Handled;
      default:
        return toolkit::KeyResult::Ignored;
    }
  });
  return child;
}

toolkit::KeyResult handleStandardKeyEvents(const toolkit::KeyEvent& event, QWidget* context,
                                           const std::function<void()>& onBack) {
  // Repeats stop here: a held arrow moves one step and a held back key runs `onBack` once.
  if (event.phase != toolkit::KeyPhase::Down) return toolkit::KeyResult::Ignored;
  if (toolkit::isBackKey(event.key)) {
    if (onBack) onBack();
    return toolkit::KeyResult::Handled;
  }
  toolkit::FocusManager* focus = focusOf(context);
  // A form ends at its last control: Down there must not wrap onto the
  // page's back arrow, whose Enter leaves the form.
  if (event.key == Qt::Key_Down) {
    if (focus) focus->nextFocus(toolkit::FocusManager::AtEnd::stop);
    return toolkit::KeyResult::Handled;
  }
  if (event.key == Qt::Key_Up) {
    if (focus) focus->previousFocus(toolkit::FocusManager::AtEnd::stop);
    return toolkit::KeyResult::Handled;
  }
  return toolkit::KeyResult::Ignored;
}

}  // namespace app::FocusHelpers
