#pragma once
// Focus nodes: which widget takes the keys, and who hears the keys it leaves.
//
// A `FocusNode` is attached to one widget (it is a child QObject of it and
// dies with it) and makes that widget focusable. Keys go first to the node of
// the focused widget (the primary focus), then bubble to the nodes of its
// ancestor widgets until one answers `KeyResult::Handled` (see FocusManager).
// A `FocusScope` is a node that groups the nodes below it: it remembers which
// of them had the focus last, and focusing the scope focuses that one again
// (or its autofocus node, or the first focusable node below it, or the
// scope's own widget).
//
// `hasPrimaryFocus`: this node's widget is the focus widget of its window.
// `hasFocus`: the primary focus is this node or a node below it.
// `focusChanged(bool)` is emitted when `hasFocus` changes (reported by the
// window's FocusManager). GUI-thread only.

#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "focus/key_event.h"

namespace toolkit {

class FocusNode : public QObject {
  Q_OBJECT
 public:
  using KeyHandler = std::function<KeyResult(FocusNode& node, const KeyEvent& event)>;

  FocusNode(QWidget* widget, const QString& debug_label);

  QWidget* widget() const { return qobject_cast<QWidget*>(parent()); }
  const QString& debugLabel() const { return label_; }

  void setOnKey(KeyHandler handler) { on_key_ = std::move(handler); }
  KeyResult handleKey(const KeyEvent& event);
  // What select does on this node when its key handler leaves the key.
  void setOnActivate(std::function<void()> action) { on_activate_ = std::move(action); }
  bool activate();

  // The widget is focusable, visible and enabled.
  bool canRequestFocus() const;
  void setCanRequestFocus(bool can);
  // Directional and next/previous moves pass over the node.
  bool skipTraversal() const { return skip_traversal_; }
  void setSkipTraversal(bool skip) { skip_traversal_ = skip; }

  // A scope focused for the first time (a dialog just pushed) focuses its
  // autofocus node rather than its first one.
  bool autofocus() const { return autofocus_; }
  void setAutofocus(bool on) { autofocus_ = on; }

  virtual void requestFocus();
  // Takes the focus away from this node (and its subtree) if it has it.
  void unfocus();
  bool hasPrimaryFocus() const;
  bool hasFocus() const;

  // The nearest node attached to `widget` or an ancestor of it, or null.
  static FocusNode* nearest(QWidget* widget);
  // The nearest node strictly above this one, or null.
  FocusNode* parentNode() const;
  virtual bool isScope() const { return false; }

 signals:
  void focusChanged(bool has_focus);

 private:
  friend class FocusManager;
  QString label_;
  KeyHandler on_key_;
  std::function<void()> on_activate_;
  bool can_request_ = true;
  bool skip_traversal_ = false;
  bool autofocus_ = false;
  bool had_focus_ = false;
};

class FocusScope : public FocusNode {
  Q_OBJECT
 public:
  FocusScope(QWidget* widget, const QString& debug_label);

  bool isScope() const override { return true; }
  void requestFocus() override;
  // The node below this scope that had the focus last, or null.
  FocusNode* focusedChild() const { return focused_child_; }

  // The nearest scope at or above `node`, or null.
  static FocusScope* enclosing(const FocusNode* node);

 private:
  friend class FocusManager;
  QPointer<FocusNode> focused_child_;
};

}  // namespace toolkit
