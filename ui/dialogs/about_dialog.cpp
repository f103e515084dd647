/*
 * Builds the about panel as a plain widget tree, pushes it as a dialog route and hands the caller
 * a future for the moment that route is done. The OK button and the back-key handler share one
 * close lambda, which takes the route off its navigator. Focus nodes are attached before the push,
 * the close actions after it, because they need the route that the push returns.
 */
#include "dialogs/about_dialog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "focus/focus_node.h"
#include "state/globals.h"
#include "theme/fonts.h"
#include "navigator/navigator.h"
#include "window_context/window_context.h"

namespace app {

QString programVersion() { return QStringLiteral(ORVEL_VERSION); }

AboutTexts currentAboutTexts() {
  // The time the build made, not the program file's date (a copy changes that).
  return {Globals::buildTime(), Globals::vexelVersion()};
}

toolkit::Future<toolkit::Done> aboutPop(QWidget* context, const AboutTexts& texts) {
  auto* window = toolkit::WindowContext::of(context);
  // With no window there is nothing to push onto, so the caller gets an already completed future
  // instead of waiting for a dialog that was not shown.
  if (!window) return toolkit::Future<toolkit::Done>::ready({});
  toolkit::Navigator& navigator = window->navigator();

  auto* dialog = new QWidget;
  dialog->setObjectName("AboutDialog");
  // The shared dialogs' look (DialogFrame): the near-black panel, white texts, a light blue button.
  dialog->setAttribute(Qt::WA_StyledBackground);
  dialog->setStyleSheet("#AboutDialog { background: rgba(0, 0, 0, 222); border-radius: 8px; }"
                        " QLabel { color: white; }");
  dialog->setMinimumSize(360, 180);
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(24, 20, 24, 12);
  auto* title = new QLabel("About App", dialog);
  title->setObjectName("AboutTitle");
  title->setFont(toolkit::textFont(20, QFont::Medium));
  auto* body = new QLabel(
      QStringList{"Version " + texts.version, "Build Time " + texts.buildTime, texts.vexelVersion}.join('\n'), dialog);
  body->setObjectName("AboutBody");
  body->setFont(toolkit::textFont(15));
  body->setStyleSheet("color: rgba(255, 255, 255, 178);");
  auto* ok = new QPushButton("OK", dialog);
  ok->setFlat(true);
  ok->setFont(toolkit::textFont(15, QFont::Medium));
  ok->setStyleSheet("QPushButton { color: #90caf9; padding: 6px 12px; border: none; }"
                    "QPushButton:focus { background: rgba(144, 202, 249, 40); border-radius: 4px; }");
  layout->addWidget(title);
  layout->addWidget(body);
  layout->addWidget(ok, 0, Qt::AlignRight);

  auto* button_node = new toolkit::FocusNode(ok, "AboutDialogButtonFocus");
  button_node->setAutofocus(true);
  auto* dialog_node = new toolkit::FocusScope(dialog, "AboutDialog");

  toolkit::Route* route = navigator.push(dialog, toolkit::RouteOptions{toolkit::RouteKind::Dialog, "about"});
  // The lambda outlives this call and may run when the route is gone; the QPointer then reads
  // null. The isActive() test makes a second close, such as a click after a back key, do nothing.
  QPointer<toolkit::Route> guarded(route);
  auto close = [guarded] {
    if (guarded && guarded->isActive()) guarded->navigator()->removeRoute(guarded);
  };
  dialog_node->setOnKey([close](toolkit::FocusNode&, const toolkit::KeyEvent& event) {
    // Only the press of a back key closes; its release and other keys go on as Ignored.
    if (event.phase != toolkit::KeyPhase::Down || !toolkit::isBackKey(event.key)) return toolkit::KeyResult::Ignored;
    close();
    return toolkit::KeyResult::Handled;
  });
  button_node->setOnActivate(close);
  QObject::connect(ok, &QPushButton::clicked, route, close);
  // After the first frame, should the push have left the focus elsewhere.
  QPointer<toolkit::FocusNode> node(button_node);
  QMetaObject::invokeMethod(
      route, [node] { if (node && node->canRequestFocus()) node->requestFocus(); }, Qt::QueuedConnection);
  // The route's result value is dropped: OK and back keys end the same way, as Done.
  return route->result().map([](const QVariant&) { return toolkit::Done{}; });
}

}  // namespace app
