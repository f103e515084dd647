/*
 * Implements focus nodes as child objects of the widgets they serve, so the widget tree doubles as
 * the node tree and no separate links are kept. Focus questions are answered from the window's
 * current focus widget, and focus requests end in Qt's setFocus. A scope adds a remembered child
 * and picks a node below it when it is asked to take the focus.
 */
#include "focus/focus_node.h"

#include <QAbstractButton>

#include "focus/focus_traversal.h"

namespace toolkit {

FocusNode::FocusNode(QWidget* widget, const QString& debug_label) : QObject(widget), label_(debug_label) {
  setObjectName(debug_label);
  widget->setFocusPolicy(Qt::StrongFocus);
}

KeyResult FocusNode::handleKey(const KeyEvent& event) {
  if (!on_key_) return KeyResult::Ignored;
  return on_key_(*this, event);
}

bool FocusNode::activate() {
  if (on_activate_) {
    on_activate_();
    return true;
  }
  if (auto* button = qobject_cast<QAbstractButton*>(widget())) {
    button->click();
    return true;
  }
  return false;
}

bool FocusNode::canRequestFocus() const {
  // isVisible() also needs every ancestor to be shown, so a request made before the window is
  // shown does nothing.
  QWidget* w = widget();
  return can_request_ && w && w->isVisible() && w->isEnabled();
}

void FocusNode::setCanRequestFocus(bool can) {
  can_request_ = can;
  if (QWidget* w = widget()) {
    w->setFocusPolicy(can ? Qt::StrongFocus : Qt::NoFocus);
    if (!can && w->hasFocus()) w->clearFocus();
  }
}

void FocusNode::requestFocus() {
  if (canRequestFocus()) widget()->setFocus(Qt::OtherFocusReason);
}

void FocusNode::unfocus() {
  QWidget* w = widget();
  if (!w) return;
  // Asking the window rather than hasFocus() also clears a focus that an inactive window would
  // restore later.
  QWidget* focused = w->window()->focusWidget();
  if (focused && (focused == w || w->isAncestorOf(focused))) focused->clearFocus();
}

bool FocusNode::hasPrimaryFocus() const {
  QWidget* w = widget();
  return w && w->window()->focusWidget() == w && w->hasFocus();
}

bool FocusNode::hasFocus() const {
  QWidget* w = widget();
  if (!w) return false;
  QWidget* focused = w->window()->focusWidget();
  return focused && focused->hasFocus() && (focused == w || w->isAncestorOf(focused));
}

FocusNode* FocusNode::nearest(QWidget* widget) {
  for (QWidget* w = widget; w; w = w->parentWidget()) {
    // Only direct children are searched, since a node deeper down belongs to another widget.
    if (auto* node = w->findChild<FocusNode*>(QString(), Qt::FindDirectChildrenOnly)) return node;
  }
  return nullptr;
}

FocusNode* FocusNode::parentNode() const {
  QWidget* w = widget();
  return w ? nearest(w->parentWidget()) : nullptr;
}

FocusScope::FocusScope(QWidget* widget, const QString& debug_label) : FocusNode(widget, debug_label) {}

void FocusScope::requestFocus() {
  // The comparison with this prevents endless recursion, since requestFocus is virtual.
  if (focused_child_ && focused_child_ != this && focused_child_->canRequestFocus()) {
    focused_child_->requestFocus();
    return;
  }
  FocusNode* first = nullptr;
  for (FocusNode* node : traversalOrder(widget())) {
    if (node == this || node->isScope() || !node->canRequestFocus()) continue;
    if (node->autofocus()) {
      node->requestFocus();
      return;
    }
    // The loop goes on after the first candidate, because a later autofocus node takes precedence.
    if (!first) first = node;
  }
  if (first) {
    first->requestFocus();
  } else {
    // The qualified call focuses the scope's own widget; an unqualified one would enter this
    // function again.
    FocusNode::requestFocus();
  }
}

FocusScope* FocusScope::enclosing(const FocusNode* node) {
  for (const FocusNode* n = node; n; n = n->parentNode()) {
    if (n->isScope()) return const_cast<FocusScope*>(static_cast<const FocusScope*>(n));
  }
  return nullptr;
}

}  // namespace toolkit
