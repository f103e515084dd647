#include "dialogs/about_dialog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "focus/focus_node.h"
#include "state/globals.h"
#include "navigator/navigator.h"
#include "window_context/window_context.h"

namespace app {

AboutTexts currentAboutTexts() {
  // The time the build made, not the program file's date (a copy changes that).
  return {Globals::buildTime(), Globals::vexelVersion()};
}

toolkit::Future<toolkit::Done> aboutPop(QWidget* context, const AboutTexts& texts) {
  auto* window = toolkit::WindowContext::of(context);
  if (!window) return toolkit::Future<toolkit::Done>::ready({});
  toolkit::Navigator& navigator = window->navigator();

  auto* dialog = new QWidget;
  dialog->setObjectName("AboutDialog");
  dialog->setAutoFillBackground(true);
  dialog->setStyleSheet("#AboutDialog { background: white; } QLabel { color: black; }");
  dialog->setMinimumSize(360, 180);
  auto* layout = new QVBoxLayout(dialog);
  auto* title = new QLabel("About App", dialog);
  title->setObjectName("AboutTitle");
  auto* body = new QLabel(QStringList{QString(), "Build Time " + texts.buildTime, texts.vexelVersion}.join('\n'), dialog);
  body->setObjectName("AboutBody");
  auto* ok = new QPushButton("OK", dialog);
  ok->setStyleSheet("color: blue;");
  layout->addWidget(title);
  layout->addWidget(body);
  layout->addWidget(ok, 0, Qt::AlignRight);

  auto* button_node = new toolkit::FocusNode(ok, "AboutDialogButtonFocus");
  button_node->setAutofocus(true);
  auto* dialog_node = new toolkit::FocusScope(dialog, "AboutDialog");

  toolkit::Route* route = navigator.push(dialog, toolkit::RouteOptions{toolkit::RouteKind::Dialog, "about"});
  QPointer<toolkit::Route> guarded(route);
  auto close = [guarded] {
    if (guarded && guarded->isActive()) guarded->navigator()->removeRoute(guarded);
  };
  dialog_node->setOnKey([close](toolkit::FocusNode&, const toolkit::KeyEvent& event) {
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
  return route->result().map([](const QVariant&) { return toolkit::Done{}; });
}

}  // namespace app
