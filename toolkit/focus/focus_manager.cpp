/*
 * Takes key events from an application-wide filter and decides who gets them: a focused text
 * input, the focus nodes from the focused widget upwards, the default actions, and last Qt's own
 * delivery. Presses and releases first pass through a phase filter, which may hold a release back,
 * so a held release is sent either before the next key or from a queued call. Qt's focus widget is
 * the single source of truth for the focus; nodes and scopes only mirror it when the application
 * reports a focus change. A flag marks events that are sent again from here, so the filter lets
 * them through.
 */
#include "focus/focus_manager.h"

#include <algorithm>
#include <optional>
#include <set>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QTextEdit>

namespace toolkit {

namespace {
// Read-only edits do not count, so arrows and select keys work on them as on an ordinary widget. A
// spin box counts whatever its state.
bool isTextInput(QWidget* w) {
  if (!w) return false;
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return !edit->isReadOnly();
  if (auto* edit = qobject_cast<QTextEdit*>(w)) return !edit->isReadOnly();
  if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) return !edit->isReadOnly();
  return qobject_cast<QAbstractSpinBox*>(w) != nullptr;
}

std::optional<TraversalDirection> directionOf(int key) {
  switch (key) {
    case Qt::Key_Left: return TraversalDirection::Left;
    case Qt::Key_Right: return TraversalDirection::Right;
    case Qt::Key_Up: return TraversalDirection::Up;
    case Qt::Key_Down: return TraversalDirection::Down;
    default: return std::nullopt;
  }
}
}  // namespace

// The root scope is a child object of the root widget and is deleted with it, which is why the
// destructor does not delete it.
FocusManager::FocusManager(QWidget* root)
    : QObject(nullptr), root_(root), root_scope_(new FocusScope(root, QStringLiteral("Root Focus Scope"))) {
  qApp->installEventFilter(this);
  connect(qApp, &QApplication::focusChanged, this, &FocusManager::onApplicationFocusChanged);
}

FocusManager::~FocusManager() {
  // The application object may already be gone when the manager is destroyed.
  if (qApp) qApp->removeEventFilter(this);
}

// The root is a guarded pointer, so once it is destroyed this returns false and the event filter
// leaves the keys alone.
bool FocusManager::owns(QWidget* widget) const {
  return root_ && widget && (widget == root_ || root_->isAncestorOf(widget));
}

// This is the widget the window remembers as focused, even while the window is inactive. Callers
// that need the real keyboard focus also check hasFocus(), as primaryFocus and rootHasFocus do;
// bubble does not, so dispatched keys still reach the nodes of an inactive window.
QWidget* FocusManager::focusWidget() const {
  if (!root_) return nullptr;
  QWidget* focused = root_->window()->focusWidget();
  return owns(focused) ? focused : nullptr;
}

FocusNode* FocusManager::primaryFocus() const {
  QWidget* focused = focusWidget();
  if (!focused || !focused->hasFocus()) return nullptr;
  FocusNode* node = FocusNode::nearest(focused);
  return node && owns(node->widget()) ? node : nullptr;
}

bool FocusManager::rootHasFocus() const {
  QWidget* focused = focusWidget();
  return focused && focused->hasFocus();
}

KeyResult FocusManager::bubble(const KeyEvent& event) {
  QWidget* focused = focusWidget();
  QPointer<FocusNode> node = FocusNode::nearest(focused ? focused : root_.data());
  while (node && owns(node->widget())) {
    // The parent is looked up before the handler runs, because the handler may delete the node.
    // Both are guarded pointers, so a deleted parent ends the loop.
    QPointer<FocusNode> parent = node->parentNode();
    if (node->handleKey(event) == KeyResult::Handled) return KeyResult::Handled;
    node = parent;
  }
  return KeyResult::Ignored;
}

bool FocusManager::defaultAction(const KeyEvent& event) {
  if (!event.isDownOrRepeat()) return false;
  if (auto direction = directionOf(event.key)) {
    // Arrows are the text field's while one has the focus, even those it left.
    return directional_arrows_ && !isTextInput(focusWidget()) && moveFocus(*direction);
  }
  if (isSelectKeyEvent(event)) {
    // A focused button is clicked directly, before its node's own activate action is considered.
    if (auto* button = qobject_cast<QAbstractButton*>(focusWidget())) {
      button->click();
      return true;
    }
    FocusNode* node = primaryFocus();
    return node && node->activate();
  }
  return false;
}

KeyResult FocusManager::dispatch(const KeyEvent& event) {
  if (bubble(event) == KeyResult::Handled) return KeyResult::Handled;
  return defaultAction(event) ? KeyResult::Handled : KeyResult::Ignored;
}

void FocusManager::deliverRelease(const KeyEvent& event) {
  // The result is ignored on purpose: a node that handles the release must not keep it from a Qt
  // widget that saw the press.
  bubble(event);
  // A press that went on to Qt gets its release too, or a button stays down.
  if (passed_to_qt_.erase(event.key) == 0) return;
  if (QWidget* focused = focusWidget()) {
    QKeyEvent release(QEvent::KeyRelease, event.key, event.modifiers, event.scanCode, 0, 0);
    QScopedValueRollback<bool> guard(redelivering_, true);
    QCoreApplication::sendEvent(focused, &release);
  }
}

void FocusManager::deliverHeldRelease() {
  // The next press may have flushed the held release before this queued call runs, and then there
  // is nothing left to deliver.
  if (filter_.hasPendingRelease()) deliverRelease(filter_.takePendingRelease());
}

bool FocusManager::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (redelivering_ || (type != QEvent::KeyPress && type != QEvent::KeyRelease)) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!owns(widget)) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  // Every key of this UI is consumed here: accepted, so Qt does not hand it
  // on to the parent widgets and through this filter again.
  const auto consumed = [key] {
    key->accept();
    return true;
  };

  if (type == QEvent::KeyRelease) {
    auto decision = filter_.onRelease(key->key(), key->modifiers(), key->nativeScanCode(), key->isAutoRepeat(),
                                      key->timestamp());
    if (decision.flushed) deliverRelease(*decision.flushed);
    if (decision.action == KeyPhaseFilter::Action::HoldRelease) {
      QPointer<FocusManager> self(this);
      // Queued, so that a press with the same time stamp already waiting in the event loop can
      // still turn this release into a repeat.
      QMetaObject::invokeMethod(
          this,
          [self] {
            if (self) self->deliverHeldRelease();
          },
          Qt::QueuedConnection);
    }
    return consumed();
  }

  auto decision = filter_.onPress(key->key(), key->modifiers(), key->nativeScanCode(), key->text(),
                                  key->isAutoRepeat(), key->timestamp());
  // The earlier key's release must reach the nodes before this press. Its handlers may move the
  // focus, so the focused widget is read only afterwards.
  if (decision.flushed) deliverRelease(*decision.flushed);

  QPointer<QWidget> focused = focusWidget();
  const bool text_input = isTextInput(focused);
  if (text_input) {
    // The text input sees the key first, alone: no propagation to its parents.
    QScopedValueRollback<bool> guard(redelivering_, true);
    key->setAccepted(true);
    // Calling event() directly skips the event filters and the hand-over to parents that sendEvent
    // would do. The cast is needed because QWidget declares event() protected.
    static_cast<QObject*>(focused.data())->event(key);
    if (key->isAccepted()) return consumed();
  }
  if (dispatch(decision.event) == KeyResult::Handled) return consumed();
  // An arrow no node took stays here: Qt's own arrow moves between buttons
  // would bypass the directional rule.
  const bool kept_arrow = directional_arrows_ && isArrowKey(key->key());
  // A text input has already had its turn above and must not get the same key twice.
  if (!text_input && focused && !kept_arrow) {
    QScopedValueRollback<bool> guard(redelivering_, true);
    // Recorded so that deliverRelease sends the matching release. Repeats add the same key again,
    // which leaves one entry in the set for one release to erase.
    passed_to_qt_.insert(key->key());
    QCoreApplication::sendEvent(focused, key);
  }
  return consumed();
}

bool FocusManager::moveFocus(TraversalDirection direction) {
  FocusNode* current = primaryFocus();
  // When a scope itself has the focus, the search starts from its parent, so the focus moves among
  // the scope's neighbours rather than inside it.
  FocusScope* scope = current ? FocusScope::enclosing(current->isScope() ? current->parentNode() : current)
                              : root_scope_;
  if (!scope) scope = root_scope_;
  QWidget* area = scope->widget();
  FocusNode* target = nullptr;
  if (current) {
    target = findInDirection(area, rectIn(area, *current), direction, current);
  } else {
    auto nodes = traversableNodes(area);
    if (!nodes.empty()) target = nodes.front();
  }
  if (!target) return false;
  target->requestFocus();
  return true;
}

bool FocusManager::moveInOrder(int step, AtEnd atEnd) {
  FocusNode* current = primaryFocus();
  FocusScope* scope = current ? FocusScope::enclosing(current->isScope() ? current->parentNode() : current)
                              : root_scope_;
  if (!scope) scope = root_scope_;
  auto nodes = traversableNodes(scope->widget());
  if (nodes.empty()) return false;
  auto found = std::find(nodes.begin(), nodes.end(), current);
  std::size_t index;
  if (found == nodes.end()) {
    // With no current node in the list, a forward step enters at the first node and a backward
    // step at the last.
    index = step > 0 ? 0 : nodes.size() - 1;
  } else {
    const auto size = static_cast<long>(nodes.size());
    const long next = (found - nodes.begin()) + step;
    if (atEnd == AtEnd::stop && (next < 0 || next >= size)) return false;
    // With 4 nodes, a step forward from index 3 gives (4 + 4) % 4 = 0, and a step back from 0
    // gives (-1 + 4) % 4 = 3. Adding the size once is enough for the steps of 1 and -1 used here.
    index = static_cast<std::size_t>((next + size) % size);
  }
  nodes[index]->requestFocus();
  return true;
}

bool FocusManager::nextFocus(AtEnd atEnd) { return moveInOrder(1, atEnd); }
bool FocusManager::previousFocus(AtEnd atEnd) { return moveInOrder(-1, atEnd); }

void FocusManager::onApplicationFocusChanged(QWidget* old_focus, QWidget* new_focus) {
  if (!owns(old_focus) && !owns(new_focus)) return;
  // Guarded pointers, because a slot run by one of the signals below may delete nodes that are
  // still to be visited.
  std::vector<QPointer<FocusNode>> affected;
  std::set<FocusNode*> seen;
  for (QWidget* start : {old_focus, new_focus}) {
    if (!owns(start)) continue;
    for (FocusNode* node = FocusNode::nearest(start); node && owns(node->widget()); node = node->parentNode()) {
      // Ancestors shared by the old and the new focus are listed once.
      if (seen.insert(node).second) affected.emplace_back(node);
    }
  }
  FocusNode* primary = primaryFocus();
  if (primary) {
    for (FocusNode* node = primary->parentNode(); node; node = node->parentNode()) {
      // Each scope above the primary node remembers that node itself, not the nested scope between
      // them. This is done before the signals, and when the focus leaves the UI the last memory
      // stays.
      if (node->isScope()) static_cast<FocusScope*>(node)->focused_child_ = primary;
    }
  }
  for (auto& node : affected) {
    if (!node) continue;
    const bool now = node->hasFocus();
    // Moving between two children of one panel leaves the panel's state true, so the panel emits
    // nothing.
    if (now != node->had_focus_) {
      node->had_focus_ = now;
      emit node->focusChanged(now);
    }
  }
  emit primaryFocusChanged(primary);
}

}  // namespace toolkit
