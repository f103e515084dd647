#pragma once
// The stack of routes inside one window's UI: pages fill the navigator,
// drawers slide from a side, sheets sit at the bottom, dialogs are centred;
// drawers, sheets and dialogs are modal (a barrier below them takes the
// clicks outside). The first route pushed is the root and is never popped.
//
// Pages below the top page are hidden (covered pages paint nothing); a
// drawer, sheet or dialog leaves the routes below it visible. Pushing moves
// the focus into the new route (its container is a FocusScope); popping puts
// it back where it was before the route came. A back key inside a route that
// is not the root asks `maybePop`.
//
// `maybePop` consults the top route's veto (Route::setWillPop) and pops only
// when it agrees; `pop` pops without asking (the route's own leaving rule).
// Observers hear every push and pop. GUI-thread only; routes belong to the
// navigator.

#include <functional>
#include <map>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "navigator/route.h"
#include "navigator/route_observer.h"

namespace toolkit {

class Navigator : public QWidget {
  Q_OBJECT
 public:
  using PageBuilder = std::function<QWidget*(const QVariant& arguments)>;

  explicit Navigator(QWidget* parent = nullptr);
  ~Navigator() override;

  void registerPage(const QString& name, PageBuilder builder);
  // The navigator takes `content` over.
  Route* push(QWidget* content, RouteOptions options);
  // Null when no page of that name is registered.
  Route* pushNamed(const QString& name, const QVariant& arguments = {});

  bool canPop() const { return routes_.size() > 1; }
  // True when the top route was popped (false: root, or the route refused).
  bool maybePop(const QVariant& result = {});
  void pop(const QVariant& result = {});
  // Pops `route` (and nothing else) wherever it is in the stack; not the root.
  bool removeRoute(Route* route, const QVariant& result = {});
  // Pops routes from the top while `keep` is false for the top route.
  void popUntil(const std::function<bool(Route*)>& keep);
  // Destroys every route and its widgets now, oldest first, root included,
  // telling no observer and completing no result: the window is closing and
  // its pages must go while the services they save into still live.
  void discardRoutes();

  Route* current() const { return routes_.empty() ? nullptr : routes_.back(); }
  // A dialog is the top route: what would open over it waits for it.
  bool dialogOnTop() const { return current() && current()->kind() == RouteKind::Dialog; }
  const std::vector<Route*>& routes() const { return routes_; }

  // Lays every route out again (a drawer whose content changed its width).
  void relayout();

  void addObserver(RouteObserver* observer) { observers_.emplace_back(observer); }

  // The navigator that holds `widget`, or null.
  static Navigator* of(const QWidget* widget);

 signals:
  void routesChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layoutRoute(Route* route);
  void updateVisibility();
  void detach(Route* route, const QVariant& result);

  std::vector<Route*> routes_;
  std::map<QString, PageBuilder> pages_;
  std::vector<QPointer<RouteObserver>> observers_;
};

}  // namespace toolkit
