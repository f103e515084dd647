/*
 * Builds the dialogs' shared widgets and moves their routes and focus. A button keeps no focus
 * flag of its own: it asks its focus node while painting and repaints when that node reports a
 * change. Dialogs go up through the window's navigator and come down by removing the route found
 * from the dialog widget.
 */
#include "plex/plex_dialog_parts.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>

#include "focus/focus_node.h"
#include "navigator/navigator.h"
#include "navigator/route.h"
#include "window_context/window_context.h"

namespace app {

PlexDialogButton::PlexDialogButton(const QString& name, const QString& label, std::function<void()> action,
                                   QWidget* parent)
    : QWidget(parent), label_(label) {
  setObjectName(name);
  setMinimumHeight(64);
  // A label 200 px wide gives 248; one of 100 px is raised to 160.
  setMinimumWidth(std::max(160, fontMetrics().horizontalAdvance(label) + 48));
  node_ = new toolkit::FocusNode(this, name);
  node_->setOnActivate(std::move(action));
  connect(node_, &toolkit::FocusNode::focusChanged, this, [this] { update(); });
}

void PlexDialogButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool focused = node_->hasPrimaryFocus();
  p.setPen(QPen(Qt::white, focused ? 4 : 2));
  p.setBrush(focused ? QColor(0xE5, 0xA0, 0x0D) : QColor(0, 0, 0, 0));
  // The inset of 2 is half the focused pen's width of 4, so the thicker frame is not clipped at
  // the widget's edge.
  p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 12, 12);
  p.drawText(rect(), Qt::AlignCenter, label_);
}

QLabel* plexDialogText(const QString& value, const QString& style, QWidget* parent) {
  auto* l = new QLabel(value, parent);
  l->setWordWrap(true);
  l->setStyleSheet(style);
  return l;
}

// The route goes first, so a callback that pushes another dialog does not stack it on this one.
// The callback runs even when there was no active route to remove.
void closePlexDialogThen(QWidget* dialog, std::function<void()> then) {
  toolkit::Route* route = toolkit::Route::of(dialog);
  if (route && route->isActive() && route->navigator()) route->navigator()->removeRoute(route);
  if (then) then();
}

toolkit::Route* pushPlexDialog(toolkit::WindowContext& context, QWidget* dialog, const QString& name, QColor barrier) {
  toolkit::RouteOptions options;
  options.kind = toolkit::RouteKind::Dialog;
  options.name = name;
  options.barrierDismissible = true;
  options.barrierColor = barrier;
  return context.navigator().push(dialog, options);
}

void focusPlexDialogNodeSoon(QWidget* dialog, toolkit::FocusNode* node) {
  if (!node) return;
  node->setAutofocus(true);
  // The dialog is the call's context, so the request is dropped if the dialog is destroyed first;
  // the node has its own guard.
  QMetaObject::invokeMethod(dialog, [node = QPointer<toolkit::FocusNode>(node)] {
    if (node) node->requestFocus();
  }, Qt::QueuedConnection);
}

namespace {
QString sectionIcon(const QString& type) {
  if (type == QLatin1String("movie")) return QStringLiteral("\U0001F39E");
  if (type == QLatin1String("show")) return QStringLiteral("\U0001F4FA");
  if (type == QLatin1String("artist")) return QStringLiteral("\u266B");
  if (type == QLatin1String("photo")) return QStringLiteral("\U0001F5BC");
  if (type == QLatin1String("livetv")) return QStringLiteral("\U0001F4E1");
  return QStringLiteral("\U0001F4C1");
}

QString sectionTypeName(const QString& type) {
  if (type == QLatin1String("movie")) return QStringLiteral("Movies");
  if (type == QLatin1String("show")) return QStringLiteral("TV Shows");
  if (type == QLatin1String("artist")) return QStringLiteral("Music");
  if (type == QLatin1String("photo")) return QStringLiteral("Photos");
  if (type == QLatin1String("livetv")) return QStringLiteral("Live TV");
  // An empty type gives no words, and the row then leaves out the bullet too. An unknown type is
  // shown capitalised, "clip" as "Clip".
  if (type.isEmpty()) return {};
  return type.left(1).toUpper() + type.mid(1);
}
}  // namespace

QString plexSectionRowText(const QString& title, const QString& type) {
  const QString kind = sectionTypeName(type);
  return sectionIcon(type) + QStringLiteral("  ") + title + (kind.isEmpty() ? QString() : QStringLiteral(" \u2022 ") + kind);
}

}  // namespace app
