/*
 * Shows modal questions and a text prompt as routes and turns each route's result into a typed
 * future. The buttons are built before the route exists, so they capture a shared holder that is
 * filled once pushDialog returns. A button removes the route with its answer, and the mapped
 * future translates that value, or its absence after a dismissal, into text or a bool. The text
 * prompt also sets a rule for pop requests, which reuses the yes/no question.
 */
#include "dialogs/app_dialogs.h"

#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include "focus/focus_node.h"
#include "navigator/route.h"
#include "theme/fonts.h"
#include "utils/logger.h"
#include "widgets/dialog_frame.h"
#include "window_context/window_context.h"

namespace app {

using toolkit::Future;

namespace {
// Closes `route` with `value` unless it has left already.
void closeRoute(const QPointer<toolkit::Route>& route, const QVariant& value) {
  // Another way out may have removed the route already, so a late button press, such as OK after
  // return in the text field, changes nothing.
  if (route && route->isActive()) route->navigator()->removeRoute(route, value);
}

// Routes that pop themselves from their buttons need the route after
// pushing; the buttons reach it through this holder.
struct RouteHolder {
  // A weak pointer: the holder is shared by the button callbacks and must not decide how long the
  // route lives.
  QPointer<toolkit::Route> route;
};
}  // namespace

Future<QString> showAlertDialog(toolkit::WindowContext& context) {
  auto holder = std::make_shared<RouteHolder>();
  auto* frame = new DialogFrame("Are you sure?", dialogMessage("Are you sure you want to delete this item?", 0.7),
                                {{"Cancel", [holder] { closeRoute(holder->route, QString("Cancel")); }, true},
                                 {"OK", [holder] { closeRoute(holder->route, QString("OK")); }, false}});
  holder->route = pushDialog(context, frame, "alert");
  // A dismissal without a value gives an invalid QVariant, whose toString() is empty, so callers
  // can tell it from "Cancel".
  return holder->route->result().map([](const QVariant& result) { return result.toString(); });
}

Future<bool> onWillPopConfirm(toolkit::WindowContext& context, const QString& title, const QString& message) {
  auto holder = std::make_shared<RouteHolder>();
  auto* frame = new DialogFrame(title, dialogMessage(message, 0.7),
                                {{"No", [holder] { closeRoute(holder->route, false); }, true},
                                 {"Yes", [holder] { closeRoute(holder->route, true); }, false}});
  holder->route = pushDialog(context, frame, "confirm");
  return holder->route->result().map([](const QVariant& result) {
    const bool confirmed = result.isValid() && result.toBool();
    if (confirmed) logI("onWillPopConfirm: true, exiting.");
    return confirmed;
  });
}

namespace {
// The text field of the text dialog; it takes the focus after its first
// frame, once.
class _TextInputDialogContent : public QLineEdit {
 public:
  _TextInputDialogContent(const QString& initial, const QString& hint, bool obscure,
                          std::function<void(const QString&)> submit) {
    setObjectName("TextInput");
    setText(initial);
    setPlaceholderText(hint);
    setFont(toolkit::textFont(16));
    setMinimumWidth(360);
    QPalette colors = palette();
    colors.setColor(QPalette::Text, Qt::white);
    colors.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 138));  // 54 %
    colors.setColor(QPalette::Base, QColor(255, 255, 255, 20));
    setPalette(colors);
    if (obscure) {
      setEchoMode(QLineEdit::Password);
      setStyleSheet("lineedit-password-character: 8226;");  // "•"
    }
    node_ = new toolkit::FocusNode(this, "TextInput");
    connect(this, &QLineEdit::returnPressed, this, [this, submit = std::move(submit)] { submit(text()); });
    // The zero timer waits for the event loop, so that the field can be put into its dialog first;
    // with `this` as context it is cancelled if the field is destroyed before it fires.
    QTimer::singleShot(0, this, [this] {
      if (focus_requested_) return;
      focus_requested_ = true;
      node_->requestFocus();
    });
  }

 private:
  toolkit::FocusNode* node_ = nullptr;
  bool focus_requested_ = false;
};
}  // namespace

Future<QString> openTextDialog(toolkit::WindowContext& context, const QString& title, const QString& hint,
                               const QString& initial, bool obscure) {
  auto holder = std::make_shared<RouteHolder>();
  auto* input = new _TextInputDialogContent(initial, hint, obscure,
                                            [holder](const QString& text) { closeRoute(holder->route, text); });
  QPointer<QLineEdit> field(input);
  auto* frame =
      new DialogFrame(title, input,
                      {{"CANCEL", [holder, initial] { closeRoute(holder->route, initial); }, false},
                       {"OK", [holder, field] { closeRoute(holder->route, field ? field->text() : QString()); }, false}});
  holder->route = pushDialog(context, frame, "text_input");
  // Back keys, clicks outside and pop requests: close with the initial text,
  // asking first when the text was changed. The navigator asks only the top
  // route, so while the question is open this rule is not consulted again.
  toolkit::WindowContext* window = &context;
  QPointer<DialogFrame> guard(frame);
  // The rule returns false in both branches because it closes the route itself, with `initial` as
  // the value, instead of leaving that to the navigator. With "abc" as the initial text, an edit
  // back to "abc" counts as unchanged and closes at once, while "abcd" opens the question and
  // closes only on Yes.
  holder->route->setWillPop([holder, field, initial, window, guard] {
    if (!field || field->text() == initial) {
      closeRoute(holder->route, initial);
      return false;
    }
    onWillPopConfirm(*window, "Discard changes?", "You have unsaved changes. Are you sure you want to exit?")
        .then(guard, [holder, initial](bool discard) {
          if (discard) closeRoute(holder->route, initial);
        });
    return false;
  });
  return holder->route->result().map([](const QVariant& result) { return result.isValid() ? result.toString() : QString(); });
}

}  // namespace app
