#pragma once
// One entry on a Navigator: a page, a drawer, a bottom sheet or a modal
// dialog, with its content widget and the future of its result.
//
// The route owns its container widget (which owns the content) until it is
// popped; the container is then deleted later in the event loop, so code
// that runs in the content's own handler may finish. `result()` completes
// once, when the route leaves the stack: with the value given to `pop`, or
// an invalid QVariant when the route was dismissed without a result.
// GUI-thread only.

#include <functional>

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include "future/future.h"

namespace toolkit {

class Navigator;

enum class RouteKind { Page, Drawer, Sheet, Dialog };
enum class DrawerSide { Start, End };

struct RouteOptions {
  RouteKind kind = RouteKind::Page;
  QString name;                            // "/grid_streams", "/series_details", ...
  DrawerSide side = DrawerSide::Start;     // drawers only
  int extent = 0;                          // drawer width / sheet height; 0: the content's size hint
  bool barrierDismissible = true;          // drawers, sheets, dialogs: a click outside pops with no result
  QColor barrierColor = QColor(0, 0, 0, 0);
};

class Route : public QObject {
  Q_OBJECT
 public:
  const QString& name() const { return options_.name; }
  RouteKind kind() const { return options_.kind; }
  const RouteOptions& options() const { return options_; }
  QWidget* content() const { return content_; }
  Navigator* navigator() const { return navigator_; }
  bool isCurrent() const;
  bool isActive() const { return active_; }

  Future<QVariant> result() const { return result_.future(); }

  // Consulted by `Navigator::maybePop` (back keys, barrier clicks, requests
  // from elsewhere): return false to refuse the pop. A route that refuses
  // usually runs its own leaving rule and later calls `Navigator::pop` itself.
  void setWillPop(std::function<bool()> will_pop) { will_pop_ = std::move(will_pop); }

  // The route whose container holds `widget`, or null.
  static Route* of(const QWidget* widget);

 signals:
  void becameCurrent();  // pushed, or the route above it left
  void covered();        // a route was pushed above it

 private:
  friend class Navigator;
  Route(Navigator* navigator, QWidget* content, RouteOptions options);

  Navigator* navigator_;
  RouteOptions options_;
  QPointer<QWidget> container_;
  QPointer<QWidget> barrier_;
  QPointer<QWidget> content_;
  QPointer<QWidget> focus_below_;  // focus of the window when this route came
  std::function<bool()> will_pop_;
  Promise<QVariant> result_;
  bool active_ = true;
};

}  // namespace toolkit
