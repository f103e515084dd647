/*
 * Keeps a stack of routes, each with a container widget holding its content and, unless it is a
 * page, a barrier underneath. push() builds these, puts them on top and moves the focus;
 * removeRoute() undoes it, and pop(), maybePop() and popUntil() end there. The stack is changed
 * before visibility, focus, signals and observers, so those see the new top. Popped widgets are
 * hidden at once but deleted from the event loop, because a pop often starts inside one of their
 * own event handlers.
 */
#include "navigator/navigator.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "focus/focus_node.h"

namespace toolkit {

namespace {
// Set on each route's container; Route::of() climbs the parents until it meets it.
constexpr const char* kRouteProperty = "toolkit.route";

// Paints the barrier colour and turns a click outside the route into a pop.
class Barrier : public QWidget {
 public:
  Barrier(QWidget* parent, QColor color, std::function<void()> on_click)
      : QWidget(parent), color_(color), on_click_(std::move(on_click)) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    if (color_.alpha() == 0) return;
    QPainter(this).fillRect(rect(), color_);
  }
  // Accepting the press stops it from travelling on to the parent widget and brings the matching
  // release here.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    event->accept();
    if (on_click_) on_click_();
  }

 private:
  QColor color_;
  std::function<void()> on_click_;
};
}  // namespace

Route::Route(Navigator* navigator, QWidget* content, RouteOptions options)
    : QObject(navigator), navigator_(navigator), options_(std::move(options)), content_(content) {}

bool Route::isCurrent() const { return active_ && navigator_->current() == this; }

Route* Route::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QVariant value = w->property(kRouteProperty);
    if (value.isValid()) return qobject_cast<Route*>(value.value<QObject*>());
  }
  return nullptr;
}

Navigator::Navigator(QWidget* parent) : QWidget(parent) {}

Navigator::~Navigator() {
  // The routes are deleted later as children of this object. With the flag cleared, isCurrent()
  // returns false before it touches a navigator that is already partly destroyed.
  for (Route* route : routes_) route->active_ = false;
}

void Navigator::discardRoutes() {
  // Oldest first, the order in which the navigator's own destruction would
  // delete them as its children.
  while (!routes_.empty()) {
    Route* route = routes_.front();
    // Taken off the stack before its widgets die, so code run by their destructors no longer finds
    // this route there.
    routes_.erase(routes_.begin());
    route->active_ = false;
    delete route->container_.data();
    delete route->barrier_.data();
    delete route;
  }
}

void Navigator::registerPage(const QString& name, PageBuilder builder) { pages_[name] = std::move(builder); }

Route* Navigator::pushNamed(const QString& name, const QVariant& arguments) {
  auto found = pages_.find(name);
  if (found == pages_.end()) return nullptr;
  QWidget* content = found->second(arguments);
  if (!content) return nullptr;
  RouteOptions options;
  options.name = name;
  return push(content, options);
}

Route* Navigator::push(QWidget* content, RouteOptions options) {
  Route* previous = current();
  auto* route = new Route(this, content, std::move(options));
  // Recorded before the new route takes the focus; removeRoute() tries to give it back to this
  // widget.
  route->focus_below_ = window()->focusWidget();

  if (route->kind() != RouteKind::Page) {
    route->barrier_ = new Barrier(this, route->options().barrierColor, [this, route] {
      if (route->isCurrent() && route->options().barrierDismissible) maybePop();
    });
  }
  auto* container = new QWidget(this);
  container->setProperty(kRouteProperty, QVariant::fromValue<QObject*>(route));
  auto* layout = new QVBoxLayout(container);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content);
  route->container_ = container;
  auto* scope = new FocusScope(container, "Route " + route->name());
  scope->setOnKey([this, route](FocusNode&, const KeyEvent& event) {
    // Ignored lets the key go on to others, as for the root or a covered route. Past this test the
    // key counts as handled even if the veto then refuses the pop.
    if (event.phase != KeyPhase::Down || !isBackKey(event.key) || !route->isCurrent() || !canPop()) {
      return KeyResult::Ignored;
    }
    maybePop();
    return KeyResult::Handled;
  });

  routes_.push_back(route);
  layoutRoute(route);
  if (route->barrier_) route->barrier_->show();
  container->show();
  // The barrier is raised first and the container second, which leaves the barrier above the older
  // routes and below its own content.
  if (route->barrier_) route->barrier_->raise();
  container->raise();
  updateVisibility();

  if (previous) emit previous->covered();
  emit route->becameCurrent();
  for (auto& observer : observers_) {
    if (observer) observer->notifyPush(route, previous);
  }
  if (window()->isVisible()) scope->requestFocus();
  emit routesChanged();
  return route;
}

bool Navigator::maybePop(const QVariant& result) {
  Route* top = current();
  if (!top || !canPop()) return false;
  if (top->will_pop_ && !top->will_pop_()) return false;
  if (current() != top || !top->isActive()) return false;  // the veto popped it itself
  pop(result);
  return true;
}

void Navigator::pop(const QVariant& result) {
  if (canPop()) removeRoute(current(), result);
}

bool Navigator::removeRoute(Route* route, const QVariant& result) {
  auto found = std::find(routes_.begin(), routes_.end(), route);
  // The root is refused, and so is a route that has already left the stack.
  if (found == routes_.end() || found == routes_.begin()) return false;
  const bool was_current = route == current();
  routes_.erase(found);
  detach(route, result);
  // Null when a route below the top was removed: the top stays the same, so focus is not moved and
  // becameCurrent is not emitted.
  Route* revealed = was_current ? current() : nullptr;
  updateVisibility();
  if (revealed) {
    // Still readable after detach(), which only schedules the route's deletion.
    QWidget* back_to = route->focus_below_;
    // Needs updateVisibility() to have run, or a page just uncovered would still count as hidden.
    // The ancestor test covers removals in the middle: with A, B and C stacked, removing B and
    // then popping C finds C's remembered widget in B, so A's scope takes the focus instead.
    if (back_to && back_to->isVisible() && revealed->container_ && revealed->container_->isAncestorOf(back_to)) {
      back_to->setFocus(Qt::OtherFocusReason);
    } else if (revealed->container_) {
      // Direct children only, so that a scope nested inside the content is not taken for the
      // route's own.
      if (auto* scope = revealed->container_->findChild<FocusScope*>(QString(), Qt::FindDirectChildrenOnly)) {
        scope->requestFocus();
      }
    }
    emit revealed->becameCurrent();
  }
  for (auto& observer : observers_) {
    if (observer) observer->notifyPop(route, revealed);
  }
  emit routesChanged();
  return true;
}

void Navigator::popUntil(const std::function<bool(Route*)>& keep) {
  while (canPop() && !keep(current())) pop();
}

void Navigator::detach(Route* route, const QVariant& result) {
  route->active_ = false;
  if (route->container_) {
    route->container_->hide();
    route->container_->deleteLater();
  }
  if (route->barrier_) {
    route->barrier_->hide();
    route->barrier_->deleteLater();
  }
  route->result_.complete(result);
  route->deleteLater();
}

void Navigator::layoutRoute(Route* route) {
  QWidget* container = route->container_;
  if (!container) return;
  if (route->barrier_) route->barrier_->setGeometry(rect());
  // A content without a layout has no size hint: its minimum size counts too.
  const QSize hint = route->content_ ? route->content_->sizeHint().expandedTo(route->content_->minimumSize()) : QSize();
  const int w = width();
  const int h = height();
  const int extent = route->options().extent;
  switch (route->kind()) {
    case RouteKind::Page:
      container->setGeometry(rect());
      break;
    case RouteKind::Drawer: {
      // A positive extent wins over the hint, and the navigator's width caps both. With a width of
      // 800 and an extent of 320, an end drawer starts at x = 480.
      const int dw = std::min(w, extent > 0 ? extent : std::max(hint.width(), 0));
      container->setGeometry(route->options().side == DrawerSide::Start ? 0 : w - dw, 0, dw, h);
      break;
    }
    case RouteKind::Sheet: {
      const int sh = std::min(h, extent > 0 ? extent : std::max(hint.height(), 0));
      container->setGeometry(0, h - sh, w, sh);
      break;
    }
    case RouteKind::Dialog: {
      // A 300 by 120 dialog in an 800 by 600 navigator lands at (250, 240).
      const QSize size(std::min(w, std::max(hint.width(), 0)), std::min(h, std::max(hint.height(), 0)));
      container->setGeometry((w - size.width()) / 2, (h - size.height()) / 2, size.width(), size.height());
      break;
    }
  }
}

// Walks from the top down and hides what lies under the first page it meets. For page, drawer,
// dialog all three show; for page, dialog, page only the last does.
void Navigator::updateVisibility() {
  bool covered = false;
  for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
    Route* route = *it;
    if (route->container_) route->container_->setVisible(!covered);
    if (route->barrier_) route->barrier_->setVisible(!covered);
    if (route->kind() == RouteKind::Page) covered = true;
  }
}

void Navigator::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

void Navigator::relayout() {
  for (Route* route : routes_) layoutRoute(route);
}

Navigator* Navigator::of(const QWidget* widget) {
  // Starts at the parent, so a navigator asked about itself yields the one enclosing it, if there
  // is one.
  for (const QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
    if (auto* navigator = qobject_cast<Navigator*>(const_cast<QWidget*>(w))) return navigator;
  }
  return nullptr;
}

}  // namespace toolkit
