#pragma once
// Tells subscribers what happens to their route, so a screen knows whether
// it is the current page ("route aware"): `didPush` when its route is pushed,
// `didPushNext` when another route covers it, `didPopNext` when the route
// above it leaves, `didPop` when its own route leaves. A subscription ends
// with its guard object or with `unsubscribe`. One observer per window,
// attached to that window's Navigator. GUI-thread only.

#include <functional>
#include <vector>

#include <QObject>
#include <QPointer>

namespace toolkit {

class Route;

struct RouteAwareCallbacks {
  std::function<void()> didPush;
  std::function<void()> didPushNext;
  std::function<void()> didPopNext;
  std::function<void()> didPop;
};

class RouteObserver : public QObject {
  Q_OBJECT
 public:
  void subscribe(Route* route, const QObject* guard, RouteAwareCallbacks callbacks);
  void unsubscribe(const QObject* guard);

  // Called by the Navigator.
  void notifyPush(Route* route, Route* previous);
  void notifyPop(Route* route, Route* revealed);

 signals:
  void pushed(Route* route, Route* previous);
  void popped(Route* route, Route* revealed);

 private:
  struct Entry {
    QPointer<Route> route;
    QPointer<const QObject> guard;
    RouteAwareCallbacks callbacks;
  };
  template <typename Pick>
  void call(Route* route, Pick pick);
  std::vector<Entry> entries_;
};

}  // namespace toolkit
